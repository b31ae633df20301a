#include "mainwindow/CMainMenus.h"

#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <atomic>
#include <utility>
#include <vector>

#include "chart/EngineState.h"
#include "mainwindow/CChartEditor.h"
#include "mainwindow/CChartMouse.h"
#include "mainwindow/CMainFormServices.h"
#include "mainwindow/CPanelLayout.h"
#include "mainwindow/TMainForm.h"

namespace tarvex {

namespace {

// One row of the menu table: a menu button, a sub-menu, a separator or an item. An item's slot
// runs on triggered (with the checked state) or, where toggled is set, on every toggle. The
// items Undo, Redo, the Mods navigation and clear commands and Save are enabled by the history
// controls and the timer once they apply.
struct CMenuRow {
  enum Kind { kMenu, kSubMenu, kSeparator, kItem };
  Kind kind;
  QMenu* TMainForm::*menu;
  QAction* TMainForm::*action;
  const char* caption;
  QKeyCombination keys;
  bool checkable;
  bool checked;
  bool enabled;
  bool toggled;
  void (*slot)(TMainForm& form, bool on);
  const char* hint = nullptr;
};

constexpr QKeyCombination kNoKeys{};

CMenuRow Menu(QMenu* TMainForm::*menu, const char* caption, const char* hint = nullptr) {
  return {CMenuRow::kMenu, menu, nullptr, caption, kNoKeys, false, false, true, false, nullptr, hint};
}
CMenuRow SubMenu(QMenu* TMainForm::*menu, const char* caption) {
  return {CMenuRow::kSubMenu, menu, nullptr, caption, kNoKeys, false, false, true, false, nullptr};
}
CMenuRow Separator() { return {CMenuRow::kSeparator, nullptr, nullptr, nullptr, kNoKeys, false, false, true, false, nullptr}; }
CMenuRow Item(QAction* TMainForm::*action, const char* caption, QKeyCombination keys, void (*slot)(TMainForm&, bool),
              bool enabled = true) {
  return {CMenuRow::kItem, nullptr, action, caption, keys, false, false, enabled, false, slot};
}
CMenuRow Check(QAction* TMainForm::*action, const char* caption, QKeyCombination keys, bool checked, bool toggled,
               void (*slot)(TMainForm&, bool)) {
  return {CMenuRow::kItem, nullptr, action, caption, keys, true, checked, true, toggled, slot};
}

const std::vector<CMenuRow>& MenuTable() {
  using F = TMainForm;
  static const std::vector<CMenuRow> rows = {
      Menu(&F::File1, "&File"),
      Item(&F::Open1, "&Open", Qt::CTRL | Qt::Key_O, [](F& f, bool) { f.Open1Click(); }),
      SubMenu(&F::Reopen1, "&Reopen"),
      Separator(),
      Item(&F::Save1, "&Save", Qt::CTRL | Qt::Key_S, [](F& f, bool) { f.Save1Click(); }, false),
      Item(&F::SaveAs1, "Save &As", kNoKeys, [](F& f, bool) { f.Saveas1Click(); }),
      Separator(),
      Item(&F::Close1, "&Close", kNoKeys, [](F& f, bool) { f.Close1Click(); }),
      Separator(),
      Item(&F::Exit1, "E&xit", kNoKeys, [](F& f, bool) { f.Exit1Click(); }),

      Menu(&F::Edit1, "&Edit"),
      Item(&F::Undo1, "Undo", Qt::CTRL | Qt::Key_Z, [](F& f, bool) { f.Undo1Click(); }, false),
      Item(&F::Redo1, "Redo", Qt::CTRL | Qt::Key_Y, [](F& f, bool) { f.Redo1Click(); }, false),

      Menu(&F::Mods1, "&Mods", "Modifications"),
      Item(&F::BackMenuItem, "&Back", Qt::CTRL | Qt::Key_B, [](F& f, bool) { f.BackMenuItemClick(); }, false),
      Item(&F::ForwardMenuItem, "&Forward", Qt::CTRL | Qt::Key_F, [](F& f, bool) { f.ForwardMenuItemClick(); }, false),
      Item(&F::Doprev1, "&Do prev timed mods", Qt::CTRL | Qt::Key_D, [](F& f, bool) { f.ReTimeToolButtonClick(); },
           false),
      Check(&F::PauseMenuItem, "&Pause", Qt::CTRL | Qt::Key_P, false, true,
            [](F&, bool on) { HistoryState().m_bPauseMode.store(on, std::memory_order_release); }),
      Separator(),
      Item(&F::Clearpreviousmods1, "Clear previous mods", Qt::CTRL | Qt::Key_R,
           [](F& f, bool) { f.Clearpreviousmods1Click(); }, false),
      Item(&F::Clearfollowingmods1, "Clear following mods", Qt::CTRL | Qt::Key_L,
           [](F& f, bool) { f.Clearfollowingmods1Click(); }, false),
      Separator(),
      Check(&F::CombineMenuItem, "Co&mbine", Qt::CTRL | Qt::Key_M, false, true,
            [](F& f, bool on) { f.CombineMenuItemClick(on); }),
      Check(&F::TimeMenuItem, "&Time", Qt::CTRL | Qt::Key_T, false, true, [](F& f, bool on) { f.TimeMenuItemClick(on); }),
      Separator(),
      Item(&F::Addcomment1, "Add comment", Qt::CTRL | Qt::Key_A,
           [](F& f, bool) {
             if (MainFormServices().AddComment) MainFormServices().AddComment();
             else f.ModCommentToolButtonClick();
           }),

      Menu(&F::View1, "&View"),
      Check(&F::VisToolbar, "&Toolbar", kNoKeys, true, false, [](F& f, bool) { f.VisToolbarClick(); }),
      Check(&F::Pallette1, "Component panel", kNoKeys, true, false, [](F& f, bool) { f.Pallette1Click(); }),
      Check(&F::Chart1, "Chart", kNoKeys, true, false, [](F& f, bool) { f.Chart1Click(); }),
      Check(&F::Spectrum1, "Spectrum", kNoKeys, true, false, [](F& f, bool) { f.Spectrum1Click(); }),
      Check(&F::Oscilloscope1, "Waveform", kNoKeys, true, false, [](F& f, bool) { f.Oscilloscope1Click(); }),
      Separator(),
      Check(&F::Palletteattop1, "Comp. panel at to&p", kNoKeys, false, false, [](F& f, bool) { f.Palletteattop1Click(); }),
      SubMenu(&F::Chartonright1, "Chart position"),
      Check(&F::LargeChartItem, "&Large chart", kNoKeys, false, false, [](F& f, bool) { f.LargeChartItemClick(); }),

      Menu(&F::Help1, "&Help"),
      Item(&F::Contents1, "Contents", Qt::Key_F1, [](F& f, bool) { f.Contents1Click(); }),
      Item(&F::Hollenbywebsite1, "Go to web site", kNoKeys, [](F& f, bool) { f.Hollenbywebsite1Click(); }),
      Item(&F::About1, "About", kNoKeys, [](F& f, bool) { f.About1Click(); }),
  };
  return rows;
}

// A tool button: the action it shows (its caption without the menu's key text), its hint.
struct CToolRow {
  QToolButton* TMainForm::*button;
  QAction* TMainForm::*action;
  const char* text;
  const char* hint;
  bool separatorBefore;
};

constexpr CToolRow kToolTable[] = {
    {&TMainForm::OpenToolButton, &TMainForm::Open1, "Open", "Open", false},
    {&TMainForm::SaveToolButton, &TMainForm::Save1, "Save", "Save", false},
    {&TMainForm::UndoToolButton, &TMainForm::Undo1, "Undo", "Undo previous action", true},
    {&TMainForm::RedoToolButton, &TMainForm::Redo1, "Redo", "Redo next action", false},
    {&TMainForm::BackToolButton, &TMainForm::BackMenuItem, "Back", "Go back", false},
    {&TMainForm::FrwdToolButton, &TMainForm::ForwardMenuItem, "Forward", "Go forward", false},
    {&TMainForm::ReTimeToolButton, &TMainForm::Doprev1, "Re-time", "do previous timed modifications", false},
    {&TMainForm::PauseToolButton, &TMainForm::PauseMenuItem, "Pause", "Pause execution of modifications", false},
    {&TMainForm::CombineToolButton, &TMainForm::CombineMenuItem, "Combine", "Combine new modifications", false},
    {&TMainForm::TimeToolButton, &TMainForm::TimeMenuItem, "Time", "Start/stop timing of new modifications", false},
    {&TMainForm::ModCommentToolButton, &TMainForm::Addcomment1, "Comment", "Add comment to modification", true},
};

void BuildMenuButtons(TMainForm& form) {
  QMenu* current = nullptr;
  for (const CMenuRow& row : MenuTable()) {
    switch (row.kind) {
      case CMenuRow::kMenu: {
        current = new QMenu(row.caption, &form);
        auto* button = new QToolButton(form.MenuToolBar);
        button->setText(row.caption);
        if (row.hint != nullptr) {
          button->setToolTip(row.hint);
          current->setToolTip(row.hint);
        }
        button->setMenu(current);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        form.MenuToolBar->addWidget(button);
        form.*row.menu = current;
        break;
      }
      case CMenuRow::kSubMenu:
        form.*row.menu = current->addMenu(row.caption);
        break;
      case CMenuRow::kSeparator:
        current->addSeparator();
        break;
      case CMenuRow::kItem: {
        QAction* action = current->addAction(row.caption);
        form.*row.action = action;
        if (row.keys != kNoKeys) form.AddShortCut(action, QKeySequence(row.keys));
        action->setCheckable(row.checkable);
        if (row.checkable) action->setChecked(row.checked);
        action->setEnabled(row.enabled);
        const auto slot = row.slot;
        if (row.toggled)
          QObject::connect(action, &QAction::toggled, &form, [&form, slot](bool on) { slot(form, on); });
        else
          QObject::connect(action, &QAction::triggered, &form, [&form, slot](bool on) { slot(form, on); });
        break;
      }
    }
  }
}

// View > Chart position: four radio items.
void BuildChartPositions(TMainForm& form) {
  auto* positions = new QActionGroup(&form);
  const std::pair<QAction* TMainForm::*, const char*> items[] = {
      {&TMainForm::top1, "top"}, {&TMainForm::bottom1, "bottom"}, {&TMainForm::left1, "left"}, {&TMainForm::right1, "right"}};
  for (const auto& [item, caption] : items) {
    QAction* action = form.Chartonright1->addAction(caption);
    action->setCheckable(true);
    positions->addAction(action);
    form.*item = action;
  }
  form.top1->setChecked(true);
  QObject::connect(form.top1, &QAction::triggered, &form, [&form] { form.Panels().SetChartPosition(CPanelLayout::kTop); });
  QObject::connect(form.bottom1, &QAction::triggered, &form, [&form] {
    form.Panels().SaveSplitRatio();
    form.Panels().SetChartPosition(CPanelLayout::kBottom);
  });
  QObject::connect(form.left1, &QAction::triggered, &form, [&form] { form.Panels().SetChartPosition(CPanelLayout::kLeft); });
  QObject::connect(form.right1, &QAction::triggered, &form, [&form] { form.Panels().SetChartPosition(CPanelLayout::kRight); });
}

void BuildToolButtons(TMainForm& form) {
  for (const CToolRow& row : kToolTable) {
    if (row.separatorBefore) form.ButtonToolBar->addSeparator();
    QAction* action = form.*row.action;
    action->setIconText(row.text);  // the button shows its caption without the menu's key text
    auto* button = new QToolButton(form.ButtonToolBar);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A button never takes the keyboard: its action's keys are the window's (FormShortCut).
    button->setFocusPolicy(Qt::NoFocus);
    form.ButtonToolBar->addWidget(button);
    button->setToolTip(row.hint);
    form.*row.button = button;
  }
  // Undo and Redo are offered in the Edit menu; their buttons stay hidden.
  for (QAction* a : form.ButtonToolBar->actions())
    if (form.ButtonToolBar->widgetForAction(a) == form.UndoToolButton ||
        form.ButtonToolBar->widgetForAction(a) == form.RedoToolButton)
      a->setVisible(false);
}

}  // namespace

void CMainMenus::Build(TMainForm& form) {
  BuildMenuButtons(form);
  BuildChartPositions(form);
  BuildToolButtons(form);
}

}  // namespace tarvex
