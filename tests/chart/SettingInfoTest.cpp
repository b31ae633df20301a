#include "chart/CTemplateSettingInfo.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarvex {
namespace {

// A settings-object descriptor over a local array.
template <typename T, int N>
struct Field {
  T values[N] = {};
  CTemplateSettingInfo<T> info{"Setting", values, 19, 4, N, false};
};

struct ConversionRow {
  const char* what;
  double (*make)(float value, float scale);
  float value;
  float scale;
  double stored;
};

template <typename T>
double StoreVia(float value, float scale) {
  Field<T, 1> f;
  f.info.m_Scale = scale;
  auto record = f.info.CreateChange(value, 0);
  return record->GetValue(0);
}

TEST(SettingInfo, CreateChangeConvertsTheDisplayedValue) {
  const ConversionRow rows[] = {
      {"int truncates up", &StoreVia<int>, 2.5f, 1.0f, 2.0},
      {"int truncates toward zero", &StoreVia<int>, -2.5f, 1.0f, -2.0},
      {"bool non-zero", &StoreVia<bool>, 0.1f, 1.0f, 1.0},
      {"bool zero", &StoreVia<bool>, 0.0f, 1.0f, 0.0},
      {"float scaled", &StoreVia<float>, 250.0f, 1000.0f, 0.25},
      {"unsigned char wraps", &StoreVia<unsigned char>, 300.0f, 1.0f, 44.0},
      {"char wraps", &StoreVia<char>, 200.0f, 1.0f, -56.0},
      {"unsigned int wraps", &StoreVia<unsigned int>, -1.0f, 1.0f, 4294967295.0},
      {"short from scale", &StoreVia<short>, -66.0f, 2.0f, -33.0},
      {"driver", &StoreVia<Driver>, 39.0f, 1.0f, 39.0},
      {"shape", &StoreVia<ShapeType>, 3771.9f, 1.0f, 3771.0},
      {"NaN stores zero", &StoreVia<int>, std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0},
      // Far out of range: saturated to 64 bits first, so the low bytes are defined.
      {"int far above", &StoreVia<int>, 1e30f, 1.0f, -1.0},
      {"int far below", &StoreVia<int>, -1e30f, 1.0f, 0.0},
      {"unsigned short at infinity", &StoreVia<unsigned short>,
       std::numeric_limits<float>::infinity(), 1.0f, 65535.0},
  };
  for (const ConversionRow& row : rows)
    EXPECT_EQ(row.make(row.value, row.scale), row.stored) << row.what;
}

TEST(SettingInfo, ChangeRecordAppliesAndUndoesOneElement) {
  Field<float, 4> component;
  Field<float, 4> editor;
  for (int i = 0; i < 4; ++i) component.values[i] = editor.values[i] = static_cast<float>(i);
  editor.info.m_PageIndex = 2;
  int sliders = 0;
  editor.info.m_pSliders = &sliders;

  auto record = editor.info.CreateChange(9.0f, 2);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->m_SubIndex, 2);
  EXPECT_EQ(record->m_SubCount, 1);
  EXPECT_EQ(record->m_SubBytes, 4);
  EXPECT_EQ(record->m_PageIndex, 2);
  EXPECT_EQ(record->m_pSliders, &sliders);
  EXPECT_EQ(record->GetPrevValue(0), 2.0);
  EXPECT_EQ(record->GetPrevValue(1), 0.0);  // the zero element behind the old values
  EXPECT_EQ(editor.values[2], 2.0f);         // making a record changes nothing

  ASSERT_TRUE(record->CopyRangeTo(&component.info, false));
  EXPECT_EQ(component.values[2], 9.0f);
  EXPECT_EQ(component.values[1], 1.0f);
  EXPECT_EQ(component.values[3], 3.0f);
  ASSERT_TRUE(record->CopyRangeTo(&component.info, true));
  EXPECT_EQ(component.values[2], 2.0f);

  const auto clone = record->CloneChange();
  EXPECT_EQ(clone->m_SubIndex, 2);
  EXPECT_EQ(clone->GetValue(2), 9.0);
  EXPECT_EQ(clone->GetPrevValue(0), 2.0);
  EXPECT_EQ(clone->m_pGradModCtrlrs->Count(), 0);
  EXPECT_NE(clone->ValueBytes(), record->ValueBytes());
}

TEST(SettingInfo, RangesOutsideTheValuesAreRefused) {
  Field<float, 4> four;
  Field<float, 2> two;
  Field<int, 4> ints;
  for (float& v : two.values) v = 7.0f;

  EXPECT_EQ(four.info.CreateChange(1.0f, 4), nullptr);
  EXPECT_EQ(four.info.CreateChange(1.0f, -1), nullptr);

  // A record over elements 2..3 cannot be written into a two-element setting.
  auto record = four.info.CreateChange(5.0f, 3);
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->CopyRangeTo(&two.info, false));
  EXPECT_FALSE(record->CopyRangeTo(&two.info, true));
  EXPECT_EQ(two.values[0], 7.0f);
  EXPECT_EQ(two.values[1], 7.0f);
  EXPECT_FALSE(two.info.CopyRangeFrom(record.get()));

  // Ranges are set only inside the values.
  EXPECT_FALSE(record->SetRange(2, 3));
  EXPECT_FALSE(record->SetRange(-1, 1));
  EXPECT_FALSE(record->SetRange(5, 0));
  EXPECT_TRUE(record->SetRange(4, 0));
  // A widened range cannot read more old values than the record holds.
  Field<char, 4> bytes;
  auto byteRecord = bytes.info.CreateChange(5.0f, 0);
  ASSERT_TRUE(byteRecord->SetRange(0, 4));
  EXPECT_FALSE(byteRecord->CopyRangeTo(&bytes.info, true));
  EXPECT_FALSE(byteRecord->CreateGradModCtrlrs(10, 1));

  // Another element type or count is refused by every copy.
  EXPECT_FALSE(ints.info.CopyFrom(&four.info));
  EXPECT_FALSE(two.info.CopyFrom(&four.info));
  EXPECT_FALSE(ints.info.CopyValueFrom(record.get()));
  EXPECT_FALSE(record->CopyRangeTo(&ints.info, false));
  EXPECT_FALSE(record->CopyFirstValueTo(&ints.info));
  EXPECT_EQ(four.info.GetScaledValue(4), 0.0f);
  EXPECT_FALSE(four.info.SetValue(4, 1.0));
}

TEST(SettingInfo, DefaultsFillTheLeadingElementsOnly) {
  Field<unsigned char, 5> f;
  for (unsigned char& v : f.values) v = 99;
  f.info.SetDefault(7, nullptr, 3);
  EXPECT_EQ(f.values[2], 7);
  EXPECT_EQ(f.values[3], 0);
  EXPECT_EQ(f.info.GetDefault(4), 0.0);
  EXPECT_EQ(f.info.FirstNonDefault(), -1);

  const unsigned char array[2] = {1, 2};
  f.info.SetDefault(0, array, 2);
  EXPECT_EQ(f.values[1], 2);
  EXPECT_EQ(f.values[2], 0);
  f.values[3] = 4;
  f.values[0] = 9;
  EXPECT_EQ(f.info.FirstNonDefault(), 0);
  EXPECT_EQ(f.info.LastNonDefault(), 3);
}

TEST(SettingInfo, IsNonZeroAndScaledValue) {
  Field<char, 8> text;
  auto record = text.info.CreateChange('a', 0);
  EXPECT_TRUE(record->IsNonZero(false));
  EXPECT_FALSE(record->IsNonZero(true));  // the old text was empty

  Field<unsigned int, 1> rate;
  rate.values[0] = 4000000000u;
  rate.info.m_Scale = 0.5f;
  EXPECT_FLOAT_EQ(rate.info.GetScaledValue(0), 2000000000.0f);
  Field<char, 1> small;
  small.values[0] = -100;
  EXPECT_FLOAT_EQ(small.info.GetScaledValue(0), -100.0f);
}

TEST(SettingInfo, GradualControllersRampEveryChangedElement) {
  Field<unsigned int, 3> f;
  f.values[0] = 1000;
  f.values[1] = 50;
  f.values[2] = 7;
  auto record = f.info.CreateChange(1000.0f, 0);  // unchanged element: no controller
  EXPECT_FALSE(record->CreateGradModCtrlrs(100, 10));
  EXPECT_EQ(record->m_pGradModCtrlrs->Count(), 0);

  record = f.info.CreateChange(0.0f, 0);  // 1000 -> 0 over 100 samples, a step each 10
  ASSERT_TRUE(record->CreateGradModCtrlrs(100, 10));
  ASSERT_EQ(record->m_pGradModCtrlrs->Count(), 1);
  std::unique_ptr<CGradModCtrlr> ctrl(record->m_pGradModCtrlrs->Get(0));
  auto* typed = dynamic_cast<CTemplateGradModCtrlr<unsigned int>*>(ctrl.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_FLOAT_EQ(typed->m_Step, -100.0f);
  EXPECT_EQ(record->GetValue(0), 1000.0);  // started: the old value is written
  int writes = 0;
  for (int frame = 0; frame < 120; ++frame) writes += ctrl->Step() ? 1 : 0;
  // Ten steps reach 0 exactly; the eleventh passes it and finishes with the end value.
  EXPECT_EQ(writes, 11);
  EXPECT_TRUE(ctrl->m_bDone);
  EXPECT_EQ(record->GetValue(0), 0.0);
  EXPECT_FALSE(ctrl->Step());

  // Re-attaching points it at another array and restarts it there.
  Field<unsigned int, 3> other;
  ASSERT_TRUE(other.info.AttachGradModCtrlr(ctrl.get()));
  EXPECT_EQ(other.values[0], 1000u);
  EXPECT_FALSE(ctrl->m_bDone);
  Field<float, 3> wrongType;
  EXPECT_FALSE(wrongType.info.AttachGradModCtrlr(ctrl.get()));
}

TEST(SettingInfo, RampOfNoLengthIsOneStep) {
  Field<float, 1> f;
  auto record = f.info.CreateChange(1.0f, 0);
  ASSERT_TRUE(record->CreateGradModCtrlrs(0, 8));
  std::unique_ptr<CGradModCtrlr> ctrl(record->m_pGradModCtrlrs->Get(0));
  for (int i = 0; i < 8; ++i) ctrl->Step();
  EXPECT_EQ(record->GetValue(0), 1.0);
  ctrl->Step();  // lands exactly on the end: finishes one period later
  for (int i = 0; i < 8; ++i) ctrl->Step();
  EXPECT_TRUE(ctrl->m_bDone);
}

TEST(SettingInfo, CopyFirstValueAndCopyValueFrom) {
  Field<short, 4> f;
  auto a = f.info.CreateChange(5.0f, 1);
  auto b = f.info.CreateChange(9.0f, 1);
  ASSERT_TRUE(a->CopyValueFrom(b.get()));  // a slider merge takes over the newest value
  EXPECT_EQ(a->GetValue(1), 9.0);
  auto c = f.info.CreateChange(3.0f, 2);
  ASSERT_TRUE(b->CopyFirstValueTo(c.get()));
  EXPECT_EQ(c->m_SubIndex, 1);
  EXPECT_EQ(c->m_SubCount, 1);
  EXPECT_EQ(c->GetValue(1), 9.0);
}

TEST(SettingInfo, NamesAreBoundedTo31Characters) {
  int v = 0;
  CTemplateSettingInfo<int> info("A name that is much longer than thirty-one characters", &v, 19,
                                 0, 1, false);
  EXPECT_EQ(std::string(info.Name()).size(), 31u);
  CTemplateSettingInfo<int> unnamed(nullptr, &v, 19, 0, 1, false);
  EXPECT_STREQ(unnamed.Name(), "");
}

}  // namespace
}  // namespace tarvex
