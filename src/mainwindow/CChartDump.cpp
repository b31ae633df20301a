#include "mainwindow/CChartDump.h"

#include <cstdio>

#include "mainwindow/TChartConnector.h"
#include "mainwindow/TMainForm.h"

namespace tarvex {

namespace {

std::string Loc(const CLocation* loc) {
  if (loc == nullptr) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%u/%u/%u/%u.%u", loc->m_Group, loc->m_SubGroup, loc->m_Series, loc->m_Index,
                loc->m_Connector);
  return text;
}

std::string Geometry(const QWidget* w) {
  char text[80];
  std::snprintf(text, sizeof text, "x=%d y=%d w=%d h=%d", w->x(), w->y(), w->width(), w->height());
  return text;
}

std::string Connector(const char* what, const TBetterBevel* bevel, const TMainForm& form) {
  if (bevel == nullptr) return std::string("  ") + what + " none\n";
  const auto* c = qobject_cast<const TChartConnector*>(bevel);
  char colour[16];
  std::snprintf(colour, sizeof colour, "%06X", c != nullptr ? static_cast<unsigned>(c->m_LineColour) : 0u);
  return std::string("  ") + what + " " + Loc(ConnectorLocation(bevel)) + " " + Geometry(bevel) +
         " ch=" + std::to_string(bevel->width() == 5 ? 1 : TMainForm::ConnectorChannels(bevel)) +
         (bevel->isEnabled() ? "" : " disabled") + " colour=" + colour +
         (bevel == form.DrawnState().m_pAnalysedConnector ? " analysed" : "") + "\n";
}

// A digest of a settings copy's values, so that a setting change shows in the dump.
std::string SettingsDigest(const CSettings* settings) {
  if (settings == nullptr) return "none";
  std::uint32_t hash = 2166136261u;
  for (const CBaseSettingInfo* info : *settings->m_pInfos) {
    const auto* bytes = static_cast<const unsigned char*>(info->ValueBytes());
    const std::size_t size = static_cast<std::size_t>(info->m_nElements) * static_cast<std::size_t>(info->m_ElementSize);
    for (std::size_t i = 0; bytes != nullptr && i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%08X", hash);
  return text;
}

}  // namespace

std::string DumpDrawnChart(const TMainForm& form) {
  const CImageChart& chart = *form.ImageChart();
  std::string out;
  for (int g = 0; g < chart.m_pGroups->Count(); ++g) {
    const CImageGroup* group = chart.m_pGroups->Get(g);
    for (int sg = 0; sg < group->m_pSubGroups->Count(); ++sg) {
      const CImageSubGroup* sub = group->m_pSubGroups->Get(sg);
      out += "subgroup " + std::to_string(g) + "/" + std::to_string(sg) +
             " rate=" + std::to_string(sub->m_Rate.load()) + " filters=" + std::to_string(sub->m_FilterIcons.Count()) +
             " ratebound=" + std::to_string(sub->m_RateBoundIcons.Count()) + "\n";
      for (int s = 0; s < sub->m_pSeries->Count(); ++s) {
        const CImageSeries* series = sub->m_pSeries->Get(s);
        out += " series " + std::to_string(s) + " row=" + std::to_string(series->m_Row) +
               " col=" + std::to_string(series->m_Column) + " out=" + std::to_string(series->m_OutChannels);
        for (int k = 0; k < 2; ++k) {
          if (const CImageSeries* t = series->m_pTarget[k])
            out += " target" + std::to_string(k) + "=row" + std::to_string(t->m_Row) + ":" +
                   std::to_string(series->m_TargetSlot[k]) + " linkx=" + std::to_string(series->m_LinkX[k]);
          if (const CImageSeries* f = series->m_pSource[k])
            out += " source" + std::to_string(k) + "=row" + std::to_string(f->m_Row) + ":" +
                   std::to_string(series->m_SourceSlot[k]);
        }
        out += "\n";
        for (const TImage* icon : *series->m_pItems) {
          const CImageInfo* info = icon->Tag;
          out += "  icon type=" + std::to_string(info != nullptr ? info->m_Type : 0) + " " + Geometry(icon) +
                 " settings=" + SettingsDigest(info != nullptr ? info->m_pSettings.get() : nullptr) + "\n";
          out += Connector(" connector", info != nullptr ? info->m_pConnector : nullptr, form);
        }
        out += Connector("trailing", series->m_pTrailingConnector, form);
        for (int k = 0; k < 2; ++k)
          if (series->m_pVerticalConnectors[k] != nullptr)
            out += Connector(k == 0 ? "vertical0" : "vertical1", series->m_pVerticalConnectors[k], form);
      }
    }
  }
  return out;
}

}  // namespace tarvex
