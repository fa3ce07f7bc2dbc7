/*
 * Builds and runs the modal message dialog. The constructor first lays out the whole design
 * through buildDesign, buildButtons, buildMessageArea and buildDetails. It then fits that design
 * to the message: picture, caption, the visible buttons and the one Esc presses, the optional
 * "Детали" handler, and either the details area with its caret or no details area and a shorter
 * window. Execute builds the dialog on the stack in front of the front window, runs exec and maps
 * the result code to 1, 0 or -1 through Answer. Esc presses cancelBtn_, and Enter in a memo
 * presses YesBtn.
 */
#include "UtilMess/gui/TMessDlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTextBlock>
#include <stdexcept>

#include "Elastic/gui/DockLayout.h"
#include "Elastic/gui/TFansyGradientCaption.h"
#include "Utils/gui/CenterButtons.h"
#include "Utils/Utils.h"
#include "Utils/gui/FrontWindow.h"

namespace {

// Result codes of the dialog, kept apart from QDialog's Rejected (0).
constexpr int kYes = 100;
constexpr int kNo = 101;
constexpr int kCancel = 102;

// kHeight includes the details area. kDetailsHeight is the height of the splitter's lower part,
// which is taken off the window when a message has no details.
constexpr int kWidth = 375;
constexpr int kHeight = 284;
constexpr int kDetailsHeight = 162;
const QColor kBlue(0, 0, 255);

// Converts exactly s.size() bytes, so a zero byte inside the string does not end it.
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Message text with every kind of line break made a memo line break.
QString MemoText(const std::string& text) { return FromUtf8(rts::WithLfLineEnds(text)); }

TPanel* Panel(QWidget* parent, const char* name) {
  auto* p = new TPanel(parent);
  p->setObjectName(name);
  p->setAccessibleName(name);
  p->setBevelOuter(TBevelCut::bvNone);
  return p;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption, int x,
                    QStyle::StandardPixmap icon) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setAccessibleName(caption);
  b->setGeometry(x, 3, 77, 27);
  b->setIcon(b->style()->standardIcon(icon));
  b->setAutoDefault(true);  // Enter presses the focused button, else the default one
  return b;
}

QLabel* Picture(QWidget* parent, const char* name, const QString& accessible,
                QStyle::StandardPixmap icon) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setAccessibleName(accessible);
  l->setPixmap(l->style()->standardIcon(icon).pixmap(32, 32));
  l->setAlignment(Qt::AlignCenter);
  l->setGeometry(0, 0, 33, 33);
  // Every picture starts hidden; the constructor shows only the one for the message's kind.
  l->hide();
  return l;
}

QPlainTextEdit* Memo(QWidget* parent, const char* name, const QString& accessible) {
  auto* m = new QPlainTextEdit(parent);
  m->setObjectName(name);
  m->setAccessibleName(accessible);
  m->setReadOnly(true);
  m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QPalette pal = m->palette();
  // The base colour is set to the window colour, so the read-only text sits on the dialog's
  // background.
  pal.setColor(QPalette::Base, pal.color(QPalette::Window));
  m->setPalette(pal);
  return m;
}

}  // namespace

TMessDlg::TMessDlg(QWidget* owner, const rts::Message& message) : QDialog(owner) {
  const int kind = static_cast<int>(message.kind);
  // The kind is checked before anything is built, because it indexes the five captions below. A
  // value cast from 7, for example, throws before any widget exists.
  if (kind < 0 || kind > 4) throw std::invalid_argument("Недопустимый вид сообщения");
  buildDesign();

  // Text.
  MessageMemo->setPlainText(MemoText(message.text));

  // Kind: picture, caption colour and text, buttons and keys.
  static const char* const captions[] = {"Предупреждение", "Информация", "Ошибка", "Вопрос",
                                         "Вопрос"};
  QLabel* picture = nullptr;
  switch (message.kind) {
    case rts::TMessKind::mkWarning: picture = WarningImage; break;
    case rts::TMessKind::mkInformation: picture = InfoImage; break;
    case rts::TMessKind::mkError: picture = ErrorImage; break;
    default: picture = QuestionImage; break;
  }
  // Kinds 1, 3 and 4 (information and both questions) get a blue start colour; warning and error
  // keep the caption's own colour.
  if (kind == 1 || kind == 3 || kind == 4) FansyGradientCaption->setStartColor(kBlue);
  FansyGradientCaption->setFormCaption(QString::fromUtf8(captions[kind]));
  // Kinds 0-2 show one button, YesBtn relabelled "OK", and Esc presses it, so Esc answers 1 there.
  // In questions Esc presses "Нет" and answers 0, even in kind 4, where "Отмена" is also shown.
  if (kind <= 2) {
    YesBtn->setText("OK");
    YesBtn->setAccessibleName("OK");
    YesBtn->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    cancelBtn_ = YesBtn;
  } else {
    NoBtn->show();
    cancelBtn_ = NoBtn;
    if (kind == 4) CancelBtn->show();
  }

  // "Детали".
  if (message.onDetails) {
    // The handler is copied into the dialog, so the Message need not outlive the constructor.
    onDetails_ = message.onDetails;
    connect(DetailBtn, &QPushButton::clicked, this, [this] {
      // The click runs the handler without calling done, so the dialog stays open after "Детали".
      if (rts::DetailsHandler h = onDetails_) h();
    });
    DetailBtn->show();
  }

  // Redocking and centring happen after the buttons are shown or hidden, so they work with the
  // final set of visible buttons.
  dock()->redock();
  CenterButtons(ButtonPanel);

  // Picture, centred in its frame.
  picture->move((ImagePanel->width() - picture->width()) / 2,
                (ImagePanel->height() - picture->height()) / 2);
  // The 33-pixel picture sits in the 49-pixel frame, (49 - 33) / 2 = 8 pixels in from each side.
  picture->show();

  if (message.details) {
    QStringList lines;
    for (const std::string& l : *message.details) lines << FromUtf8(l);
    ObjectMemo->setPlainText(lines.join('\n'));
    if (message.line <= 0 || message.pos <= 0) {
      ObjectLabel->clear();
    } else {
      placeCaret(*message.details, message.line, message.pos);
      ObjectLabel->setText(QString("В строке: %1; позиции: %2").arg(message.line).arg(message.pos));
    }
    ObjectLabel->setAccessibleName(ObjectLabel->text());
    UpdateCaretLabel();
  } else {
    ObjectPanel->hide();
    // Without details the lower part is hidden and the window loses its height: 284 - 162 = 122
    // pixels.
    resize(width(), height() - kDetailsHeight);
  }
  // The dialog is centred on the primary screen; without a screen it keeps Qt's default place.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect g = screen->geometry();
    move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
  }
}

TMessDlg::~TMessDlg() = default;

DockLayout* TMessDlg::dock() const { return static_cast<DockLayout*>(layout()); }

void TMessDlg::buildDesign() {
  setObjectName("MessDlg");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  setSizeGripEnabled(false);
  QFont f("MS Sans Serif", 8);
  setFont(f);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  resize(kWidth, kHeight);

  auto* layout = new DockLayout(this);
  FansyGradientCaption = new TFansyGradientCaption(this);
  layout->addWidget(FansyGradientCaption, Dock::Top);

  buildButtons(layout);

  Panel1 = Panel(this, "Panel1");
  Panel1->setBorderWidth(5);
  layout->addWidget(Panel1, Dock::Fill);

  Splitter1 = new QSplitter(Qt::Vertical, Panel1);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setAccessibleName("Splitter1");
  Splitter1->setHandleWidth(3);
  Splitter1->setChildrenCollapsible(false);
  Splitter1->setStyleSheet("QSplitter::handle { background-color: rgb(240, 251, 255); }");
  Panel1->dock()->addWidget(Splitter1, Dock::Fill);
  QWidget* upper = buildMessageArea();
  buildDetails();
  Splitter1->addWidget(upper);
  Splitter1->addWidget(ObjectPanel);
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  // The splitter's height in the design is 284 minus the caption height, the 33-pixel button strip
  // and the 5-pixel border on both sides. The 3 subtracted below is the handle width, so the upper
  // part gets everything the details do not.
  const int inner = kHeight - TFansyGradientCaption::CaptionHeight - 33 - 2 * 5;
  Splitter1->setSizes({inner - 3 - kDetailsHeight, kDetailsHeight});

  // Enter in a memo presses the default button, Esc the cancel button.
  MessageMemo->installEventFilter(this);
  ObjectMemo->installEventFilter(this);
}

// The strip of the four buttons; only "Да" (as "OK") is shown at first.
void TMessDlg::buildButtons(DockLayout* layout) {
  ButtonPanel = Panel(this, "ButtonPanel");
  layout->addWidget(ButtonPanel, Dock::Bottom, 33);
  YesBtn = Button(ButtonPanel, "YesBtn", "Да", 10, QStyle::SP_DialogYesButton);
  // YesBtn is the default button, so Enter answers 1 unless another auto-default button has the
  // focus.
  YesBtn->setDefault(true);
  NoBtn = Button(ButtonPanel, "NoBtn", "Нет", 92, QStyle::SP_DialogNoButton);
  DetailBtn = Button(ButtonPanel, "DetailBtn", "Детали", 174, QStyle::SP_FileDialogDetailedView);
  CancelBtn = Button(ButtonPanel, "CancelBtn", "Отмена", 256, QStyle::SP_DialogCancelButton);
  NoBtn->hide();
  DetailBtn->hide();
  CancelBtn->hide();
  // Closing from the title bar ends the dialog with Rejected (0), which Answer turns into -1.
  connect(YesBtn, &QPushButton::clicked, this, [this] { done(kYes); });
  connect(NoBtn, &QPushButton::clicked, this, [this] { done(kNo); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { done(kCancel); });
}

// The upper part of the splitter: the kind's picture beside the message.
QWidget* TMessDlg::buildMessageArea() {
  auto* upper = new QWidget(Splitter1);
  upper->setObjectName("MessageArea");
  auto* upperDock = new DockLayout(upper);
  Panel2 = Panel(upper, "Panel2");
  // Panel2 is 56 pixels wide, and the 49-pixel ImagePanel sits at its top left.
  upperDock->addWidget(Panel2, Dock::Left, 56);
  ImagePanel = Panel(Panel2, "ImagePanel");
  ImagePanel->setBevelOuter(TBevelCut::bvLowered);
  ImagePanel->setGeometry(0, 0, 49, 49);
  QuestionImage = Picture(ImagePanel, "QuestionImage", "Вопрос", QStyle::SP_MessageBoxQuestion);
  InfoImage = Picture(ImagePanel, "InfoImage", "Информация", QStyle::SP_MessageBoxInformation);
  WarningImage = Picture(ImagePanel, "WarningImage", "Предупреждение", QStyle::SP_MessageBoxWarning);
  ErrorImage = Picture(ImagePanel, "ErrorImage", "Ошибка", QStyle::SP_MessageBoxCritical);
  MessageMemo = Memo(upper, "MessageMemo", "Текст сообщения");
  upperDock->addWidget(MessageMemo, Dock::Fill);
  return upper;
}

// The lower part of the splitter: the details, with the caret's place.
void TMessDlg::buildDetails() {
  ObjectPanel = Panel(Splitter1, "ObjectPanel");
  ObjectPanel->setBorderWidth(3);
  PointerPanel = Panel(ObjectPanel, "PointerPanel");
  ObjectPanel->dock()->addWidget(PointerPanel, Dock::Top, 16);
  LinePosLabel = new QLabel(PointerPanel);
  LinePosLabel->setObjectName("LinePosLabel");
  LinePosLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  PointerPanel->dock()->addWidget(LinePosLabel, Dock::Right, 80);
  ObjectLabel = new QLabel(PointerPanel);
  ObjectLabel->setObjectName("ObjectLabel");
  PointerPanel->dock()->addWidget(ObjectLabel, Dock::Fill);
  ObjectMemo = Memo(ObjectPanel, "ObjectMemo", "Подробности");
  ObjectMemo->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  ObjectMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ObjectPanel->dock()->addWidget(ObjectMemo, Dock::Fill);
  // Keeps "(line:column)" up to date as the operator moves the caret.
  connect(ObjectMemo, &QPlainTextEdit::cursorPositionChanged, this, &TMessDlg::UpdateCaretLabel);
}

void TMessDlg::placeCaret(const std::vector<std::string>& details, int line, int pos) {
  // The caret goes to column min(pos - 1, length) of detail line `line`;
  // lines beyond the last count as empty.
  int target = 0;
  const int count = static_cast<int>(details.size());
  for (int i = 0; i < line - 1; ++i)
    target += (i < count ? static_cast<int>(FromUtf8(details[i]).size()) : 0) + 1;
  const int length = line <= count ? static_cast<int>(FromUtf8(details[line - 1]).size()) : 0;
  target += std::min(pos - 1, length);
  QTextCursor c = ObjectMemo->textCursor();
  c.setPosition(std::min(target, ObjectMemo->document()->characterCount() - 1));
  ObjectMemo->setTextCursor(c);
  // The scroll value is kept in scrollLines_ because showEvent sets it again once the dialog is
  // shown.
  scrollLines_ = line - 1;
  ObjectMemo->verticalScrollBar()->setValue(scrollLines_);
}

void TMessDlg::UpdateCaretLabel() {
  const QTextCursor c = ObjectMemo->textCursor();
  // blockNumber and positionInBlock count from 0, so 1 is added to match the 1-based line and pos
  // of the message.
  LinePosLabel->setText(QString("(%1:%2)").arg(c.blockNumber() + 1).arg(c.positionInBlock() + 1));
  LinePosLabel->setAccessibleName(LinePosLabel->text());
}

int TMessDlg::Answer() const {
  // kCancel and the Rejected code from the title bar close both give -1.
  switch (result()) {
    case kYes: return 1;
    case kNo: return 0;
    default: return -1;
  }
}

int TMessDlg::Execute(QWidget* owner, const rts::Message& message) {
  // In front of every window of the tool, the focus given back on closing.
  FocusReturn focus;
  TMessDlg dlg(FrontWindow(owner), message);
  dlg.exec();
  return dlg.Answer();
}

void TMessDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // With details, the focus goes to the detail memo so its caret is visible. Otherwise it goes to
  // the first button shown, which is YesBtn, since nothing hides it.
  if (!ObjectPanel->isHidden()) {
    ObjectMemo->setFocus();
    if (scrollLines_ > 0) ObjectMemo->verticalScrollBar()->setValue(scrollLines_);
  } else {
    for (QPushButton* b : {YesBtn, NoBtn, DetailBtn, CancelBtn})
      if (!b->isHidden()) {
        b->setFocus();
        break;
      }
  }
}

// Every resize redocks and centres the button strip again, so the buttons stay centred at the new
// width.
void TMessDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  dock()->redock();
  CenterButtons(ButtonPanel);
}

void TMessDlg::keyPressEvent(QKeyEvent* event) {
  // Esc without modifiers is handled here instead of by QDialog's reject, so it gives the kind's
  // answer (1 or 0) and not -1.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    if (cancelBtn_) cancelBtn_->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TMessDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad Enter key carries KeypadModifier, so it counts; Shift+Enter or Ctrl+Enter goes on
    // to the memo.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        !(key->modifiers() & ~Qt::KeypadModifier)) {
      YesBtn->click();
      return true;
    }
    // Esc inside a memo presses the cancel button whatever the modifiers.
    if (key->key() == Qt::Key_Escape) {
      if (cancelBtn_) cancelBtn_->click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

int DialogPresenter::Present(const rts::Message& message) {
  // Without an owner of its own, the presenter places the dialog over the application's main
  // window.
  return TMessDlg::Execute(owner_ ? owner_ : TApplicationState::instance().mainWindow(), message);
}
