#pragma once
// Answers to the modal dialogs a real window opens during a test, in order, and the typing and
// ticking that answers them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>

namespace tarvex::test {

// Answers the modal dialogs the window opens, in order: each action gets the dialog that is
// modal when its turn comes (a dialog still open after an action gets the next action too).
class DialogAnswers {
 public:
  using Action = std::function<void(QDialog*)>;
  DialogAnswers() {
    m_Timer.setInterval(10);
    QObject::connect(&m_Timer, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      if (m_Actions.empty()) {
        // A dialog nobody expected: fail rather than hang.
        if (++m_Unanswered < 200) return;
        ADD_FAILURE() << "unexpected dialog " << dialog->windowTitle().toStdString();
        dialog->done(1);
        return;
      }
      m_Unanswered = 0;
      Action action = std::move(m_Actions.front());
      m_Actions.pop_front();
      action(dialog);
    });
    m_Timer.start();
  }
  void Then(Action action) { m_Actions.push_back(std::move(action)); }
  bool Done() const { return m_Actions.empty(); }

 private:
  QTimer m_Timer;
  std::deque<Action> m_Actions;
  int m_Unanswered = 0;
};

template <typename T>
T* As(QDialog* dialog) {
  auto* typed = qobject_cast<T*>(dialog);
  EXPECT_NE(typed, nullptr) << "another dialog: " << dialog->windowTitle().toStdString();
  return typed;
}

// A click on a check box's indicator (a box stretched by its layout takes clicks only there).
inline void Tick(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

inline void Type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

}  // namespace tarvex::test
