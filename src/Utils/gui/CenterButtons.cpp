/*
 * Lays out the visible buttons of a panel in one centred row, 5 pixels apart, in their current
 * left-to-right order.
 */
#include "Utils/gui/CenterButtons.h"

#include <QAbstractButton>
#include <QWidget>
#include <vector>

void CenterButtons(QWidget* panel) {
  if (!panel) return;
  std::vector<QAbstractButton*> buttons;
  int sumTop = 0, sumHeight = 0, sumWidth = 0;
  for (QObject* child : panel->children()) {
    auto* b = qobject_cast<QAbstractButton*>(child);
    if (!b || b->isHidden()) continue;
    buttons.push_back(b);
    sumTop += b->y();
    sumHeight += b->height();
    sumWidth += b->width();
  }
  if (buttons.empty()) return;
  const int count = static_cast<int>(buttons.size());
  const int top = sumTop / count;
  const int height = sumHeight / count;
  int total = sumWidth + 5 * (count - 1);
  // When the row is wider than the panel, x becomes 0. Panel 300 with two 80-wide buttons: total
  // 165, x 67, and the second button sits at 152.
  if (total > panel->width()) total = panel->width();
  int x = (panel->width() - total) / 2;
  // Taking the leftmost remaining button each time keeps screen order whatever the order of
  // children().
  while (!buttons.empty()) {
    auto leftmost = buttons.begin();
    for (auto it = buttons.begin(); it != buttons.end(); ++it)
      if ((*it)->x() < (*leftmost)->x()) leftmost = it;
    QAbstractButton* b = *leftmost;
    b->setGeometry(x, top, b->width(), height);
    x += b->width() + 5;
    buttons.erase(leftmost);
  }
}
