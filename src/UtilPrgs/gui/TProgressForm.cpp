/*
 * The progress window. build lays out the caption, the step labels in a scroll box and the gauge
 * strip. setVisible takes over the owner's window on show (it disables the window, records the
 * focus and stacks in front of it); GiveBackMainWindow undoes this on hide or destruction. Core
 * code calls UpdateStep, which bolds the running step, ticks finished steps, refreshes count,
 * gauge and clock, and throws EProgressTerminate once the window is hidden. Finish turns the
 * button into "Готово" and waits for the close. openCount, shared by all instances, staggers
 * windows open together.
 */
#include "UtilPrgs/gui/TProgressForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWindow>
#include <cmath>

#include "Elastic/gui/DockLayout.h"
#include "Elastic/gui/TFansyGradientCaption.h"
#include "Utils/Convert.h"
#include "Utils/Utils.h"
#include "Utils/gui/FrontWindow.h"

namespace {

// Counts windows built and not yet destroyed. The second open window is placed 20 pixels lower and
// to the right, the third 40.
int openCount = 0;

constexpr int kStepPitch = 20;
constexpr int kGaugePanelHeight = 77;
constexpr int kEventsIntervalMs = 33;  // about 30 times a second

QPixmap CheckMark() {
  QPixmap pm(13, 15);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 128, 0), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({QPointF(2, 8), QPointF(5, 12), QPointF(11, 3)}));
  return pm;
}

QRect ScreenRect() {
  QScreen* s = QGuiApplication::primaryScreen();
  // Without a primary screen, a 1024×768 rectangle at the origin is used for centring and for the
  // height limit.
  return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

TProgressForm::TProgressForm(QWidget* owner, const QString& caption, const QStringList& stepNames)
    : QWidget(nullptr), owner_(owner) {
  build(caption, stepNames);
}

TProgressForm::TProgressForm(QWidget* owner, const QString& caption, const QString& stepName)
    : QWidget(nullptr), owner_(owner) {
  build(caption, QStringList{stepName});
}

TProgressForm::~TProgressForm() {
  // Destroyed while still shown (a failure left the caller's loop): the
  // owner's window must not stay disabled.
  GiveBackMainWindow();
  // Pairs with the increment in build, which both constructors call.
  --openCount;
}

int TProgressForm::OpenCount() { return openCount; }

void TProgressForm::build(const QString& caption, const QStringList& stepNames) {
  ++openCount;
  // -1 makes the first valid UpdateStep count as a new step.
  currentStep_ = -1;
  setObjectName("ProgressForm");
  // Not a child of the owner: disabling the owner would disable it too.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_AlwaysShowToolTips);
  setFont(QFont("MS Sans Serif", 8));
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);

  auto* dock = new DockLayout(this);
  FansyGradientCaption = new TFansyGradientCaption(this);
  FansyGradientCaption->setFormCaption("Процесс...");
  FansyGradientCaption->setStartColor(QColor(0, 255, 0));
  dock->addWidget(FansyGradientCaption, Dock::Top);
  buildGauge(dock);
  buildSteps(dock, stepNames);

  const int designHeight = ClientHeight + TFansyGradientCaption::CaptionHeight;
  // The height grows by 20 for each step after the first, so 5 steps add 80 pixels. It is capped
  // at two thirds of the screen height, and above that the scroll box scrolls.
  const int height = qMin(designHeight + kStepPitch * (static_cast<int>(stepNames.size()) - 1),
                          ScreenRect().height() * 2 / 3);
  setFixedSize(ClientWidth, height);
  dock->redock();

  const QByteArray utf8 = caption.toUtf8();
  // A blank caption keeps "Процесс...".
  if (!rts::IsBlank(std::string_view(utf8.constData(), utf8.size())))
    FansyGradientCaption->setFormCaption(caption);
  CloseBtn->setFocus();
}

// The lower panel: the gauge, the count, the time and the button.
void TProgressForm::buildGauge(DockLayout* dock) {
  GaugePanel = new TPanel(this);
  GaugePanel->setObjectName("GaugePanel");
  GaugePanel->setAccessibleName("GaugePanel");
  GaugePanel->setBevelOuter(TBevelCut::bvNone);
  dock->addWidget(GaugePanel, Dock::Bottom, kGaugePanelHeight);

  Gauge = new QProgressBar(GaugePanel);
  Gauge->setObjectName("Gauge");
  Gauge->setAccessibleName("Gauge");
  Gauge->setGeometry(16, 16, 321, 25);
  Gauge->setRange(0, 100);
  Gauge->setValue(0);
  Gauge->setTextVisible(true);
  Gauge->setAlignment(Qt::AlignCenter);

  CountLabel = new QLabel("(0/0)", GaugePanel);
  CountLabel->setObjectName("CountLabel");
  CountLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
  // The count is right-aligned in a 200-pixel box that ends at x 337, the gauge's right edge (16 +
  // 321).
  CountLabel->setGeometry(337 - 200, 0, 200, 16);

  Label1 = new QLabel("Время выполнения:", GaugePanel);
  Label1->setObjectName("Label1");
  Label1->setAccessibleName(Label1->text());
  Label1->setToolTip("Текущее время");
  Label1->setGeometry(16, 44, 180, 16);

  DateTimeLabel = new QLabel("0 сек.", GaugePanel);
  DateTimeLabel->setObjectName("DateTimeLabel");
  DateTimeLabel->setAccessibleName("Время выполнения");
  DateTimeLabel->setToolTip("Текущее время");
  DateTimeLabel->setGeometry(16, 60, 190, 16);

  CloseBtn = new QPushButton(GaugePanel);
  CloseBtn->setObjectName("CloseBtn");
  CloseBtn->setGeometry(212, 46, 77, 27);
  CloseBtn->setAutoDefault(false);
  connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
  // The button starts as "Отмена"; pressing it hides the window, and the next UpdateStep then
  // throws.
  SetCloseKind(CloseKind::Cancel);
}

// The list of the steps, one label each, in a scroll box.
void TProgressForm::buildSteps(DockLayout* dock, const QStringList& stepNames) {
  ItemsPanel = new TPanel(this);
  ItemsPanel->setObjectName("ItemsPanel");
  ItemsPanel->setAccessibleName("ItemsPanel");
  ItemsPanel->setBevelOuter(TBevelCut::bvNone);
  ItemsPanel->setSingleBorder(true);
  dock->addWidget(ItemsPanel, Dock::Fill);

  ScrollBox1 = new QScrollArea(ItemsPanel);
  ScrollBox1->setObjectName("ScrollBox1");
  ScrollBox1->setAccessibleName("ScrollBox1");
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  ScrollBox1->setWidgetResizable(false);
  ItemsPanel->dock()->addWidget(ScrollBox1, Dock::Fill);

  stepArea_ = new QWidget;
  stepArea_->setObjectName("StepArea");
  ProcessLabel1 = new QLabel(stepArea_);
  ProcessLabel1->setObjectName("ProcessLabel1");
  ProcessLabel1->move(52, 11);
  CheckImage = new QLabel(stepArea_);
  CheckImage->setObjectName("CheckImage");
  CheckImage->setAccessibleName("Выполнено");
  CheckImage->setPixmap(CheckMark());
  CheckImage->setGeometry(24, 9, 13, 15);
  // CheckImage is only a template: it stays hidden, and UpdateStep copies its pixmap and place for
  // each finished step.
  CheckImage->hide();

  for (int k = 0; k < stepNames.size(); ++k) {
    QLabel* label = ProcessLabel1;
    if (k > 0) {
      label = new QLabel(stepArea_);
      label->setObjectName(QString("ProcessLabel%1").arg(k + 1));
      // Each step sits 20 pixels below the one before: step k is at y 11 + 20k.
      label->move(ProcessLabel1->x(), ProcessLabel1->y() + kStepPitch * k);
    }
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(stepNames[k]);
    label->setAccessibleName(stepNames[k]);
    label->resize(ClientWidth - label->x() - 20, 16);  // clipped to the area at the bottom
    steps_.push_back({stepNames[k], label, nullptr});
  }
  // Up to the last label's text (13 pixels high in the design), so that the
  // design height shows every step without scrolling.
  const int steps = qMax<int>(1, static_cast<int>(stepNames.size()));
  // For 3 steps the area is 11 + 40 + 13 = 64 pixels high. An empty list still gets the height of
  // one step.
  stepArea_->resize(ClientWidth - 20, ProcessLabel1->y() + kStepPitch * (steps - 1) + 13);
  ScrollBox1->setWidget(stepArea_);
}

void TProgressForm::SetCloseKind(CloseKind kind) {
  closeKind_ = kind;
  // Done shows "Готово" as the default button, which Enter presses; Cancel is pressed by Esc in
  // keyPressEvent.
  const bool ok = kind == CloseKind::Done;
  CloseBtn->setText(ok ? "Готово" : "Отмена");
  CloseBtn->setAccessibleName(CloseBtn->text());
  CloseBtn->setIcon(style()->standardIcon(ok ? QStyle::SP_DialogOkButton
                                             : QStyle::SP_DialogCancelButton));
  CloseBtn->setDefault(ok);
}

void TProgressForm::setVisible(bool visible) {
  // Only the change from hidden to shown runs this part; hiding goes straight to QWidget.
  if (visible && !isVisible()) {
    // FormShow: take the owner's window, centre (a further window 20 pixels
    // lower and righter per window already open), start the clock.
    QWidget* main = owner_ ? owner_->window() : TApplicationState::instance().mainWindow();
    if (main && main != this) {
      focusReturn_ = std::make_unique<FocusReturn>();
      // Only an enabled window is disabled and remembered. A window another progress window
      // already disabled is therefore not enabled again when this one closes.
      if (main->isEnabled()) {
        main->setEnabled(false);
        mainWindowDisabled_ = true;
        disabledWindow_ = main;
      }
      // It belongs to the front window of the tool (the owner's window
      // unless the list editor or another window kept above stands before
      // it), so that the window manager stacks it in front.
      if (!windowHandle()) create();
      QWidget* front = FrontWindow(main);
      if (front && front->windowHandle()) windowHandle()->setTransientParent(front->windowHandle());
    }
    const QRect screen = ScreenRect();
    // openCount already includes this window, so the first window gets offset 0.
    const int offset = 20 * (openCount - 1);
    move(screen.x() + (screen.width() - width()) / 2 + offset,
         screen.y() + (screen.height() - height()) / 2 + offset);
    // ElapsedText reads the difference of two rts::Now values as days.
    startTime_ = rts::Now();
    QWidget::setVisible(true);
    CloseBtn->setFocus();
    return;
  }
  QWidget::setVisible(visible);
  // Every hide gives the owner's window back: the button, an accepted title bar close, or hide().
  if (!visible) GiveBackMainWindow();
}

void TProgressForm::GiveBackMainWindow() {
  if (mainWindowDisabled_) {
    mainWindowDisabled_ = false;
    if (disabledWindow_) disabledWindow_->setEnabled(true);
  }
  if (focusReturn_) focusReturn_.reset();  // gives the focus back
}

// Hiding is the cancel: the next UpdateStep finds the window invisible and throws.
void TProgressForm::CloseBtnClick() { hide(); }

void TProgressForm::closeEvent(QCloseEvent* event) {
  // The title bar close is refused while CloseBtn is disabled; otherwise it hides the window, as
  // the button does.
  if (CloseBtn->isEnabled()) event->accept();
  else event->ignore();
}

void TProgressForm::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Esc works only while the button reads "Отмена", and Enter only while it reads "Готово"; other
  // keys pass on.
  if ((key == Qt::Key_Escape && closeKind_ == CloseKind::Cancel) ||
      ((key == Qt::Key_Return || key == Qt::Key_Enter) && closeKind_ == CloseKind::Done)) {
    if (CloseBtn->isEnabled()) CloseBtn->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

QString TProgressForm::CountText(int position, int total) {
  // (3, 10) gives "( 3 / 10 )"; an unknown total such as -1 gives "( 3 )".
  return total >= 0 ? QString("( %1 / %2 )").arg(position).arg(total)
                    : QString("( %1 )").arg(position);
}

void TProgressForm::ShowCount(int position, int total) {
  CountLabel->setText(CountText(position, total));
  // With an unknown total the bar's maximum is twice the position, so it stays half full: position
  // 40 gives range 0..80 and value 40.
  int maximum = total >= 0 ? total : 2 * position;
  if (maximum <= 0) {
    // An empty range would make the bar a busy indicator.
    Gauge->setRange(0, 1);
    // With total 0 and position 0, or an unknown total and position 0, the bar is full (1 of 1).
    Gauge->setValue(position >= maximum ? 1 : 0);
  } else {
    Gauge->setRange(0, maximum);
    Gauge->setValue(qBound(0, position, maximum));
  }
}

void TProgressForm::UpdateStep(int stepIndex, int position, int total) {
  const bool valid = stepIndex >= 0 && stepIndex < static_cast<int>(steps_.size());
  // A step is complete only when position equals total, so with an unknown total a non-negative
  // position never ticks it.
  const bool complete = valid && position == total;
  const bool newStep = valid && stepIndex != currentStep_;
  // Painting and event processing are throttled; the cancel test is not.
  const bool due = !sinceEvents_.isValid() || sinceEvents_.elapsed() >= kEventsIntervalMs ||
                   complete || newStep;
  // An out-of-range stepIndex still updates the count and gauge, but then returns without the
  // cancel test or event processing.
  if (due || !valid) ShowCount(position, total);
  if (!valid) return;

  // The cancel test runs on every valid call, not only on due ones.
  if (!isVisible()) {
    const QString& name = steps_[stepIndex].name;
    throw rts::EProgressTerminate(
        ("Процесс прерван на шаге '" + name + "' " + CountText(position, total)).toStdString(),
        name.toStdString(), position);
  }

  Step& step = steps_[stepIndex];
  // The new step's label turns bold and is resized to fit the bold text; no other label is changed
  // here.
  if (newStep) {
    QFont f = step.label->font();
    f.setBold(true);
    step.label->setFont(f);
    step.label->adjustSize();
    currentStep_ = stepIndex;
  }
  if (complete) {
    // Each step's check label is created once and reused if that step completes again.
    if (!step.check) {
      step.check = new QLabel(stepArea_);
      step.check->setObjectName(QString("CheckImage%1").arg(stepIndex + 1));
      step.check->setAccessibleName(CheckImage->accessibleName());
      step.check->setPixmap(CheckImage->pixmap());
      step.check->setGeometry(CheckImage->x(), CheckImage->y() + kStepPitch * stepIndex,
                              CheckImage->width(), CheckImage->height());
    }
    step.check->show();
    QFont f = step.label->font();
    f.setBold(false);
    step.label->setFont(f);
    // Completing the last step turns the button into "Готово" even before Finish is called.
    if (stepIndex == static_cast<int>(steps_.size()) - 1) SetCloseKind(CloseKind::Done);
  }
  if (due) {
    // Processing events lets a Cancel click and repainting through, at most about every 33 ms, or
    // at once on a new step or a completion.
    QApplication::processEvents();
    DateTimeLabel->setText(ElapsedText(rts::Now() - startTime_));
    sinceEvents_.restart();
  }
}

void TProgressForm::Finish() {
  // After switching the button, Finish blocks and handles events until the window is hidden by the
  // button, by Enter or by the title bar close.
  CloseBtn->setEnabled(true);
  SetCloseKind(CloseKind::Done);
  CloseBtn->setFocus();
  while (isVisible()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

QString TProgressForm::ElapsedText(double days) {
  // A zero, negative or NaN time gives empty text.
  if (!(days > 0)) return QString();
  long long whole = static_cast<long long>(std::floor(days));
  // The day's fraction becomes milliseconds: 0.5 days gives 43 200 000 ms, shown as "12 час. ".
  long long ms = std::llround((days - static_cast<double>(whole)) * 86400000.0);
  if (ms >= 86400000) {  // rounding reached the next day
    ms -= 86400000;
    ++whole;
  }
  // 3 723 000 ms gives "1 час. 2 мин. 3 сек.". Zero parts are left out, so a time under one second
  // gives empty text.
  const long long hours = ms / 3600000, minutes = ms / 60000 % 60, seconds = ms / 1000 % 60;
  QString text;
  if (whole >= 1) text += QString::number(whole) + " сут. ";
  if (hours > 0) text += QString::number(hours) + " час. ";
  if (minutes > 0) text += QString::number(minutes) + " мин. ";
  if (seconds > 0) text += QString::number(seconds) + " сек.";
  return text;
}
