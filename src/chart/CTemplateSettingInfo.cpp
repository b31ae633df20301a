#include "chart/CTemplateSettingInfo.h"

namespace tarvex {

template class CTemplateSettingInfo<unsigned int>;
template class CTemplateSettingInfo<int>;
template class CTemplateSettingInfo<float>;
template class CTemplateSettingInfo<short>;
template class CTemplateSettingInfo<unsigned short>;
template class CTemplateSettingInfo<PhaseDiff>;
template class CTemplateSettingInfo<ShapeType>;
template class CTemplateSettingInfo<unsigned char>;
template class CTemplateSettingInfo<bool>;
template class CTemplateSettingInfo<char>;
template class CTemplateSettingInfo<Driver>;
template class CTemplateSettingInfo<FilterType>;

}  // namespace tarvex
