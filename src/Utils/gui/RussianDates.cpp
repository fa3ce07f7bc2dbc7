/*
 * A calendar with Russian day and month names, and a date field that shows it as a popup.
 * TRussianCalendar finds the inner table view and month button of QCalendarWidget by their object
 * names. It puts HeaderDelegate on the view to paint the header row, and rewrites the month button
 * and menu through applyNames on page changes, on show and on every paint of the button. TDateEdit
 * keeps the date as dd.mm.yyyy text, opens the popup by button, F4 or Alt+Down, and takes the date
 * the calendar reports.
 */
#include "Utils/gui/RussianDates.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemDelegate>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Utils/Convert.h"
#include "Utils/Utils.h"

namespace {

// Paints the day-of-week header row with the installed names and leaves
// the day cells to the calendar's own delegate.
class HeaderDelegate : public QItemDelegate {
 public:
  // own is the view's earlier delegate, and day cells are still painted by it.
  HeaderDelegate(TRussianCalendar* calendar, QAbstractItemDelegate* own)
      : QItemDelegate(calendar), calendar_(calendar), own_(own) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    if (!isHeader(index)) {
      own_->paint(painter, option, index);
      return;
    }
    // column_ carries the column into drawDisplay, which gets no index. It is mutable because
    // paint is const, and it is reset afterwards so that other drawing keeps its own text.
    column_ = index.column();
    QItemDelegate::paint(painter, option, index);
    column_ = -1;
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return own_->sizeHint(option, index);
  }

 protected:
  void drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                   const QString& text) const override {
    const QString shown = column_ >= 0 ? calendar_->headerText(column_) : QString();
    // A column outside the seven day columns keeps the text the model gives.
    QItemDelegate::drawDisplay(painter, option, rect, shown.isEmpty() ? text : shown);
  }

 private:
  bool isHeader(const QModelIndex& index) const {
    return index.row() == 0 &&
           calendar_->horizontalHeaderFormat() != QCalendarWidget::NoHorizontalHeader;
  }
  TRussianCalendar* calendar_;
  QAbstractItemDelegate* own_;
  mutable int column_ = -1;
};

}  // namespace

TRussianCalendar::TRussianCalendar(QWidget* parent) : QCalendarWidget(parent) {
  setLocale(QLocale(QLocale::Russian, QLocale::Russia));
  setFirstDayOfWeek(Qt::Monday);
  setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
  setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  setGridVisible(true);
  if (auto* view = findChild<QTableView*>("qt_calendar_calendarview"))
    view->setItemDelegate(new HeaderDelegate(this, view->itemDelegate()));
  if (auto* month = findChild<QToolButton*>("qt_calendar_monthbutton"))
    month->installEventFilter(this);
  connect(this, &QCalendarWidget::currentPageChanged, this, [this] { applyNames(); });
  applyNames();
  // Room for the installed day names, which are longer than Qt's own.
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics fm(bold);
  int widest = 0;
  // Day names are measured bold, as the header shows them. A widest name of 30 pixels gives a
  // minimum width of 7 * 42 + 4 = 298.
  for (int d = 1; d <= 7; ++d) widest = std::max(widest, fm.horizontalAdvance(DayName(d)));
  setMinimumWidth(7 * (widest + 12) + 4);
}

QString TRussianCalendar::DayName(int dayOfWeek) {
  // Qt numbers days Monday 1 to Sunday 7, and the tables start at Sunday. The double modulo sends
  // 7 to 0 and keeps negative input within 0-6.
  return QString::fromUtf8(rts::CurrentDateNames().shortDays[((dayOfWeek % 7) + 7) % 7]);
}

QString TRussianCalendar::MonthName(int month) {
  if (month < 1 || month > 12) return QString();
  return QString::fromUtf8(rts::CurrentDateNames().longMonths[month - 1]);
}

QString TRussianCalendar::headerText(int column) const {
  // A shown week-number column shifts the day columns one place to the right.
  const int first = verticalHeaderFormat() == QCalendarWidget::NoVerticalHeader ? 0 : 1;
  if (column < first || column >= first + 7) return QString();
  int day = static_cast<int>(firstDayOfWeek()) + column - first;
  // First day Wednesday (3), column 5: 8 wraps to 1, Monday.
  if (day > 7) day -= 7;
  return DayName(day);
}

QString TRussianCalendar::shownMonthText() const {
  auto* month = findChild<QToolButton*>("qt_calendar_monthbutton");
  return month ? month->text() : QString();
}

void TRussianCalendar::applyNames() {
  auto* month = findChild<QToolButton*>("qt_calendar_monthbutton");
  if (!month) return;
  const QString name = MonthName(monthShown());
  // Comparing before setText stops a loop: setText repaints the button, and that paint calls
  // applyNames again through the event filter.
  if (month->text() != name) month->setText(name);
  if (QMenu* menu = month->menu())
    for (QAction* a : menu->actions()) {
      // Each menu action carries its month number in data(). An action without a month 1-12 keeps
      // its text.
      const QString n = MonthName(a->data().toInt());
      if (!n.isEmpty() && a->text() != n) a->setText(n);
    }
}

void TRussianCalendar::showEvent(QShowEvent* event) {
  applyNames();
  QCalendarWidget::showEvent(event);
}

bool TRussianCalendar::eventFilter(QObject* watched, QEvent* event) {
  // The calendar rewrites the month button from its locale now and then.
  if (event->type() == QEvent::Paint && watched->objectName() == "qt_calendar_monthbutton")
    applyNames();
  return QCalendarWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------

TDateEdit::TDateEdit(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  edit_ = new QLineEdit(this);
  edit_->setObjectName("DateText");
  // 10 characters fit dd.mm.yyyy exactly.
  edit_->setMaxLength(10);
  edit_->setValidator(new QRegularExpressionValidator(
      QRegularExpression(R"(\d{0,2}(\.\d{0,2}(\.\d{0,4})?)?)"), edit_));
  layout->addWidget(edit_);
  button_ = new QToolButton(this);
  button_->setObjectName("CalendarButton");
  button_->setArrowType(Qt::DownArrow);
  button_->setAccessibleName("Календарь");
  button_->setToolTip("Календарь");
  button_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(button_);
  setFocusProxy(edit_);

  // A Qt::Popup frame closes when the user clicks outside it.
  popup_ = new QFrame(this, Qt::Popup);
  popup_->setObjectName("CalendarPopup");
  popup_->setFrameShape(QFrame::StyledPanel);
  auto* popupLayout = new QVBoxLayout(popup_);
  popupLayout->setContentsMargins(0, 0, 0, 0);
  calendar_ = new TRussianCalendar(popup_);
  calendar_->setObjectName("Calendar");
  popupLayout->addWidget(calendar_);

  edit_->installEventFilter(this);  // F4 and Alt+Down open the calendar
  connect(edit_, &QLineEdit::textChanged, this, &TDateEdit::textChanged);
  connect(button_, &QToolButton::clicked, this, &TDateEdit::showPopup);
  connect(calendar_, &QCalendarWidget::clicked, this, [this](QDate d) {
    setDate(d);
    hidePopup();
    emit dateSelected(d);
  });
  // Activation by keyboard or double click ends the same way as a single click.
  connect(calendar_, &QCalendarWidget::activated, this, [this](QDate d) {
    setDate(d);
    hidePopup();
    emit dateSelected(d);
  });
}

QString TDateEdit::text() const { return edit_->text(); }
void TDateEdit::setText(const QString& text) { edit_->setText(text); }

QDate TDateEdit::date() const {
  // The validator lets only digits and dots in, so Latin-1 loses nothing.
  const QByteArray t = edit_->text().toLatin1();
  rts::Date d;
  // Text that rts::TryTextToDate does not accept gives a null QDate.
  if (!rts::TryTextToDate(std::string_view(t.constData(), t.size()), d)) return QDate();
  return QDate(d.year, d.month, d.day);
}

void TDateEdit::setDate(const QDate& date) {
  // An invalid date empties the field.
  setText(date.isValid() ? date.toString("dd.MM.yyyy") : QString());
}

void TDateEdit::showPopup() {
  const QDate d = date();
  calendar_->setSelectedDate(d.isValid() ? d : QDate::currentDate());
  popup_->adjustSize();
  QPoint at = mapToGlobal(QPoint(0, height()));
  if (QScreen* s = screen()) {
    const QRect g = s->availableGeometry();
    // When the popup would run past the bottom of the screen, it opens above the field instead.
    if (at.y() + popup_->height() > g.bottom()) at.setY(mapToGlobal(QPoint(0, 0)).y() - popup_->height());
    // qMax keeps the upper bound at least g.left(), so a popup wider than the screen starts at its
    // left edge.
    at.setX(qBound(g.left(), at.x(), qMax(g.left(), g.right() - popup_->width())));
  }
  popup_->move(at);
  popup_->show();
  calendar_->setFocus();
}

void TDateEdit::hidePopup() { popup_->hide(); }

bool TDateEdit::event(QEvent* event) {
  // The text part answers to the field's accessible name.
  if (event->type() == QEvent::Polish && edit_->accessibleName().isEmpty())
    edit_->setAccessibleName(accessibleName().isEmpty() ? objectName() : accessibleName());
  return QWidget::event(event);
}

bool TDateEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F4 ||
        (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier))) {
      showPopup();
      // The key is consumed, so the edit does not see it as well.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
