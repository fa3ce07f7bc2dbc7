/*
 * Builds small form widgets: a status bar of fixed-width sunken label panels, a captioned group of
 * radio buttons numbered by their position, a bold navy label, and the grids' font. A panel holds
 * either plain text or a rich-text legend, and its accessible name always carries the plain words,
 * which PanelText returns. The radio group reports the checked button's position as its item
 * index.
 */
#include "RTS/gui/FormWidgets.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

TStatusPanels::TStatusPanels(const QString& name, const QVector<int>& widths, int height,
                             QWidget* parent)
    : QFrame(parent) {
  setObjectName(name);
  setAccessibleName(name);
  setFixedHeight(height);
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(0, 2, 0, 0);
  lay->setSpacing(2);
  for (int i = 0; i < widths.size(); ++i) {
    auto* l = new QLabel(this);
    l->setObjectName(QStringLiteral("%1_Panel%2").arg(name).arg(i));
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setFixedWidth(widths[i]);
    l->setIndent(2);
    l->setTextFormat(Qt::PlainText);
    lay->addWidget(l);
    panels_.push_back(l);
  }
  // Keeps each panel's base width, so SetPanelText can bring back a panel that a legend widened.
  widths_ = widths;
  lay->addStretch(1);
}

void TStatusPanels::SetPanelText(int panel, const QString& text) {
  if (panel >= 0 && panel < panels_.size()) {
    // An assistive tool reads the panel's text as its name ("Всего 23
    // сделок"), not the panel's place in the bar.
    panels_[panel]->setTextFormat(Qt::PlainText);
    // Restores the base width and plain format after a legend, so text that looks like markup
    // shows as written.
    panels_[panel]->setFixedWidth(widths_[panel]);
    panels_[panel]->setText(text);
    panels_[panel]->setAccessibleName(text);
  }
}

void TStatusPanels::SetPanelLegend(int panel, const QVector<LegendPart>& parts) {
  if (panel < 0 || panel >= panels_.size()) return;
  // An empty legend clears the panel as plain text.
  if (parts.isEmpty()) return SetPanelText(panel, QString());
  QStringList plain, rich;
  for (const LegendPart& p : parts) {
    plain << p.text;
    const QString text = p.text.toHtmlEscaped();
    // Each part is escaped before it goes into the HTML; a part with a valid back colour becomes a
    // swatch padded with non-breaking spaces.
    rich << (p.back.isValid() ? QString("<span style=\"background-color:%1\">&nbsp;%2&nbsp;</span>")
                                    .arg(p.back.name(), text)
                              : text);
  }
  QLabel* label = panels_[panel];
  label->setTextFormat(Qt::RichText);
  label->setText(rich.join(", "));
  label->setAccessibleName(plain.join(", "));
  // Widens the panel to the rendered text's hint plus 4 pixels, but never narrows it below the
  // base width.
  label->setFixedWidth(std::max(widths_[panel], label->sizeHint().width() + 4));
}

QString TStatusPanels::PanelText(int panel) const {
  // Reads the accessible name, so a legend panel yields its plain parts joined by ", " rather than
  // markup; an index out of range gives an empty string.
  return panel >= 0 && panel < panels_.size() ? panels_[panel]->accessibleName() : QString();
}

TRadioGroup::TRadioGroup(const QString& name, const QString& caption, const QStringList& items,
                         QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
  setObjectName(name);
  setAccessibleName(caption);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(6, 2, 4, 2);
  lay->setSpacing(0);
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], this);
    b->setObjectName(QStringLiteral("%1_Item%2").arg(name).arg(i));
    b->setAccessibleName(items[i]);
    // Button ids equal positions, so checkedId is the item index, or -1 when no button is checked.
    group_->addButton(b, i);
    lay->addWidget(b);
  }
  // Only the button turned on emits, so a switch fires once rather than also for the button turned
  // off.
  connect(group_, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (on) emit ItemIndexChanged(ItemIndex());
  });
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  if (index >= 0 && index < Count()) {
    group_->button(index)->setChecked(true);
    return;
  }
  // An exclusive group won't uncheck its checked button, so exclusivity is lifted while all are
  // cleared; any index out of range, -1 included, leaves nothing checked.
  group_->setExclusive(false);
  for (auto* b : group_->buttons()) b->setChecked(false);
  group_->setExclusive(true);
}

QRadioButton* TRadioGroup::Item(int index) const {
  return qobject_cast<QRadioButton*>(group_->button(index));
}

int TRadioGroup::Count() const { return group_->buttons().size(); }

QLabel* NavyLabel(const QString& text, QWidget* parent, const QString& name) {
  auto* l = new QLabel(text, parent);
  if (!name.isEmpty()) l->setObjectName(name);
  // Line breaks become spaces and runs of white space collapse, so a two-line caption gets a
  // one-line accessible name.
  QString flat = text;
  flat.replace('\n', ' ');
  l->setAccessibleName(flat.simplified());
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, QColor(0, 0, 128));
  l->setPalette(p);
  return l;
}

QFont GridFont() { return QFont("Arial", 8); }
