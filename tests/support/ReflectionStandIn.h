#pragma once
// Stands in for a main window's drawing of the changes its history follow-up passes: calls
// m_Reflect when set, else the window's own; installed for its life. GUI thread.

#include <functional>
#include <utility>

#include "mainwindow/CChangeReflection.h"
#include "mainwindow/TMainForm.h"

namespace tarvex::test {

class ReflectionStandIn final : public CChangeReflection {
 public:
  explicit ReflectionStandIn(TMainForm& form, std::function<void(CChange*, bool)> reflect = {})
      : m_Form(form), m_Reflect(std::move(reflect)) {
    form.SetChangeReflection(this);
  }
  ~ReflectionStandIn() override { m_Form.SetChangeReflection(nullptr); }
  ReflectionStandIn(const ReflectionStandIn&) = delete;
  ReflectionStandIn& operator=(const ReflectionStandIn&) = delete;

  void ReflectChange(CChange* change, bool undo) override {
    if (m_Reflect) m_Reflect(change, undo);
    else m_Form.ReflectChange(change, undo);
  }

 private:
  TMainForm& m_Form;

 public:
  std::function<void(CChange*, bool)> m_Reflect;
};

}  // namespace tarvex::test
