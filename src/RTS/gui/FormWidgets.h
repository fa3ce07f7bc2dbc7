// Small widgets of the main window that no other window needs: a status
// bar of fixed-width panels and a radio group with an item index (-1 = none).
#pragma once

#include <QColor>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QVector>

class QButtonGroup;
class QRadioButton;

// A status bar with panels of given widths; the last one takes the rest.
// Each panel is a label named "<bar>_Panel<i>"; its text is also its
// accessible name, so a screen reader reads what the panel shows.
class TStatusPanels : public QFrame {
  Q_OBJECT
 public:
  TStatusPanels(const QString& name, const QVector<int>& widths, int height,
                QWidget* parent = nullptr);
  void SetPanelText(int panel, const QString& text);
  // A legend: parts of a text, each on its own background (an invalid
  // colour: the panel's), joined by ", ".  The panel widens to show them
  // all; no parts empty it and give it its own width again.
  struct LegendPart {
    QString text;
    QColor back;
  };
  void SetPanelLegend(int panel, const QVector<LegendPart>& parts);
  // The panel's text, a legend's without its colours.
  QString PanelText(int panel) const;

 private:
  QVector<QLabel*> panels_;
  QVector<int> widths_;  // as given
};

// A group box of radio buttons, one column, with the platform's item index:
// -1 when no item is selected.
class TRadioGroup : public QGroupBox {
  Q_OBJECT
  Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex NOTIFY ItemIndexChanged)
  Q_PROPERTY(int Count READ Count)
 public:
  TRadioGroup(const QString& name, const QString& caption, const QStringList& items,
              QWidget* parent = nullptr);
  int ItemIndex() const;
  void SetItemIndex(int index);  // out of range = none
  QRadioButton* Item(int index) const;
  int Count() const;

 signals:
  void ItemIndexChanged(int index);

 private:
  QButtonGroup* group_;
};

// The font of the grids: 8 points of a narrow sans serif (Arial, or a face
// with its widths), as the window design's font is, so that titles and
// values such as "05.03.2003" fit the columns' given widths.
QFont GridFont();

// A navy bold label (the window font, navy, bold) with an accessible name.
QLabel* NavyLabel(const QString& text, QWidget* parent, const QString& name = {});
