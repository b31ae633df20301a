#include "mainwindow/CChartReflector.h"

#include <QGuiApplication>
#include <algorithm>
#include <typeinfo>

#include "chart/CChartStructure.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/CModifyConnection.h"
#include "chart/CModifySRate.h"
#include "chart/CompType.h"
#include "chart/CreateSettings.h"
#include "componentwindows/TComponentForm.h"
#include "widgets/TDrawingPanel.h"
#include "mainwindow/CChartLayout.h"
#include "mainwindow/CComponentIcons.h"
#include "mainwindow/TChartConnector.h"
#include "mainwindow/CChartView.h"
#include "mainwindow/CDrawnChartState.h"

namespace tarvex {

namespace {

bool InOtherSubGroups(const CLocation& a, const CLocation& b) {
  return a.m_Group != b.m_Group || a.m_SubGroup != b.m_SubGroup;
}

// A source stands first and a sink last: links into a source or out of a sink are cut at both
// ends, as the engine cuts them.
void ConfirmEnds(CImageSeries* s, int type) {
  if (s == nullptr) return;
  if (NumInputs(type) == 0) {
    for (CImageSeries*& from : s->m_pSource) {
      if (from != nullptr)
        for (int k = 0; k < 2; ++k)
          if (from->m_pTarget[k] == s) {
            from->m_pTarget[k] = nullptr;
            DeleteConnector(from->m_pVerticalConnectors[k]);
            from->m_pVerticalConnectors[k] = nullptr;
          }
      from = nullptr;
    }
  } else if (NumOutputs(type) == 0) {
    for (int k = 0; k < 2; ++k) {
      if (CImageSeries* to = s->m_pTarget[k])
        for (CImageSeries*& source : to->m_pSource)
          if (source == s) source = nullptr;
      s->m_pTarget[k] = nullptr;
      DeleteConnector(s->m_pVerticalConnectors[k]);
      s->m_pVerticalConnectors[k] = nullptr;
    }
  }
}

}  // namespace

bool CChartReflector::PlatformReportsPositions() {
  // Wayland does not tell a window where it stands (it reports 0,0).
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void CChartReflector::StoreFormPosition(CImageInfo* info) {
  auto* form = info != nullptr ? qobject_cast<TComponentForm*>(info->m_pForm.data()) : nullptr;
  if (form == nullptr || info->m_EditorTop != -1 || !form->m_PlacedAt || !PlatformReportsPositions()) return;
  if (form->AtPlace()) return;
  const QPoint at = form->pos();
  info->m_EditorTop = at.y();
  info->m_EditorLeft = at.x();
  form->m_PlacedAt.reset();
}

void CChartReflector::StoreFormPositions() {
  for (CChartIterator<CImageChart> it(*m_Form.ImageChart()); !it.Done();) StoreFormPosition(it.Next()->Tag);
}

void CChartReflector::ReflectChange(CChange* change, bool undo) {
  if (change == nullptr) return;
  if (dynamic_cast<CInsOrDel*>(change) != nullptr || dynamic_cast<CModifyConnection*>(change) != nullptr) {
    StoreFormPositions();
    m_bPlaceFormsDue = true;
  }
  if (auto* c = dynamic_cast<CInsOrDel*>(change)) {
    if (c->m_bDelete == undo) Insert(*c);
    else Remove(*c);
  } else if (auto* c = dynamic_cast<CModifyConnection*>(change)) {
    ReflectConnection(*c, undo);
  } else if (auto* c = dynamic_cast<CModifyComp*>(change)) {
    ReflectSettingChange(*c, undo);
  } else if (auto* c = dynamic_cast<CModifySRate*>(change)) {
    ReflectRateChange(*c, undo);
  } else if (auto* c = dynamic_cast<CAnalyse*>(change)) {
    ReflectAnalyse(*c, undo);
  } else if (auto* c = dynamic_cast<CModMidi*>(change)) {
    ReflectMidiChange(*c, undo);
  }
}

TChartConnector* CChartReflector::CreateConnectorBevel(const CLocation& loc, int channels) {
  auto* bevel = new TChartConnector(m_Form.ChartPanel(), channels == -1);
  bevel->Tag = reinterpret_cast<std::intptr_t>(new CLocation(loc));
  bevel->OnPaintLines = [this](TChartConnector* c, QPainter& p) { m_Form.PaintConnector(c, p); };
  if (channels == -1) {
    bevel->setFixedWidth(5);
    bevel->lower();
  } else {
    SetConnectorHeight(channels, bevel);
    if (channels == 0) bevel->setEnabled(false);
  }
  bevel->OnMouseDown = [this](QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
    if (button == Qt::RightButton) m_Form.ConnectorPopup(qobject_cast<TBetterBevel*>(sender), QPoint(x, y));
  };
  bevel->show();
  return bevel;
}

void CChartReflector::SetSeriesChannels(CImageSeries* series) {
  if (series == nullptr || series->m_pItems->Empty()) return;
  series->m_OutChannels = m_Form.ImageChart()->GetOutChannels(series->m_pItems->Last());
  if (TBetterBevel* trailing = series->m_pTrailingConnector) {
    trailing->setEnabled(series->m_OutChannels != 0);
    // A series that gives nothing keeps a one-channel end, whatever order built it.
    SetConnectorHeight(std::max(series->m_OutChannels, 1), trailing);
  }
}

bool CChartReflector::IsRateBound(const TImage* icon) {
  const CImageInfo* info = icon->Tag;
  if (info == nullptr) return false;
  switch (info->m_Type) {
    case kCardIn: case kSigGen: case kCardOut: case kVst:
      return true;
    case kReadFile: case kWriteFile: {
      const CBaseSettingInfo* name = info->m_pSettings ? info->m_pSettings->FindInfo("File name") : nullptr;
      return name != nullptr && name->ValueBytes() != nullptr && *static_cast<const char*>(name->ValueBytes()) != '\0';
    }
    default:
      return false;
  }
}

void CChartReflector::Relabel() {
  CImageChart& chart = *m_Form.ImageChart();
  for (int g = 0; g < chart.m_pGroups->Count(); ++g) {
    CImageGroup* group = chart.m_pGroups->Get(g);
    for (int sg = 0; sg < group->m_pSubGroups->Count(); ++sg) {
      CImageSubGroup* sub = group->m_pSubGroups->Get(sg);
      for (int s = 0; s < sub->m_pSeries->Count(); ++s) {
        CImageSeries* series = sub->m_pSeries->Get(s);
        const auto at = [&](int index, int word) {
          return CLocation(static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(sg), static_cast<std::uint16_t>(s),
                           static_cast<std::uint16_t>(index), static_cast<std::uint16_t>(word));
        };
        for (int k = 0; k < series->m_pItems->Count(); ++k) {
          const CImageInfo* info = series->m_pItems->Get(k)->Tag;
          if (info != nullptr)
            if (CLocation* loc = ConnectorLocation(info->m_pConnector)) *loc = at(k, 0);
        }
        const int count = series->m_pItems->Count();
        if (CLocation* loc = ConnectorLocation(series->m_pTrailingConnector)) *loc = at(count, 0);
        for (int slot = 0; slot < 2; ++slot)
          if (CLocation* loc = ConnectorLocation(series->m_pVerticalConnectors[slot])) *loc = at(count, slot);
      }
    }
  }
}

void CChartReflector::Insert(const CInsOrDel& change) {
  CImageChart& chart = *m_Form.ImageChart();
  const CLocation& at = change.m_Location;
  CImageGroup* g = chart.GetGroup(&at);
  CImageSubGroup* sg = chart.GetSubGroup(&at);
  CImageSeries* s = chart.GetSeries(&at);
  if (change.m_bNewSeries) g = nullptr, sg = nullptr, s = nullptr;
  // The same places the engine accepts: a new level at most one past its list.
  if (g == nullptr) {
    if (at.m_Group > chart.m_pGroups->Count() || at.m_SubGroup != 0 || at.m_Series != 0) return;
  } else if (sg == nullptr) {
    if (at.m_SubGroup > g->m_pSubGroups->Count() || at.m_Series != 0) return;
  } else if (s == nullptr) {
    if (at.m_Series > sg->m_pSeries->Count()) return;
  }
  if (s == nullptr ? at.m_Index != 0 : at.m_Index > s->m_pItems->Count()) return;
  // The engine makes no component of a type without a class, for a channel count other than 1
  // or 2, or from settings of another type's class (a damaged chart): no icon either.
  if (!HasComponentClass(change.m_Type) || (change.m_Channels != 1 && change.m_Channels != 2)) return;
  SetCurrentCompType(change.m_Type);
  if (const std::unique_ptr<CSettings> reference = CreateSettings(change.m_Type))
    if (!change.m_pSettings || typeid(*change.m_pSettings) != typeid(*reference)) return;

  // The group, sub-group and series the icon goes into, made where missing.
  if (s == nullptr) {
    if (sg == nullptr) {
      if (g == nullptr) {
        g = new CImageGroup;
        chart.m_pGroups->Insert(at.m_Group, g);
      }
      sg = new CImageSubGroup;
      g->m_pSubGroups->Insert(at.m_SubGroup, sg);
    }
    s = new CImageSeries;
    sg->m_pSeries->Insert(at.m_Series, s);
    CLocation end = at;
    end.m_Index = 1;
    s->m_pTrailingConnector = CreateConnectorBevel(end, 1);
  }
  // The icon's info: its settings copy, its input connector and its editor window's place.
  auto* info = new CImageInfo(change.m_Type);
  if (change.m_pSettings) {
    SetCurrentCompType(change.m_Type);
    info->m_pSettings = change.m_pSettings->Clone();
  }
  const int channels = NumInputs(change.m_Type) * change.m_Channels;
  info->m_pConnector = CreateConnectorBevel(at, channels);
  if (CChartStructure::TypeHasEditor(change.m_Type)) {
    // Positions read from a file or remembered by an insertion are kept for the editor window.
    info->m_EditorTop = change.m_FormTop;
    info->m_EditorLeft = change.m_FormLeft;
  }
  // The icon on the chart panel.
  auto* icon = new TImage(m_Form.ChartPanel());
  icon->Tag = info;
  icon->setObjectName(QString::fromStdString(ComponentBitmapName(change.m_Type)));
  icon->OnDoubleClick = [this](TImage* i) { m_Form.ImageDblClick(i); };
  icon->OnClick = [](TImage* i) { RaiseIconForm(i); };
  icon->OnContextMenu = [this](TImage* i, QPoint p) { m_Form.IconPopup(i, p); };
  CChartLayout::LoadChartIcon(icon, m_Form.LargeChart());
  icon->show();
  icon->raise();
  // One sound-card input and one output per chart: the palette icon is disabled.
  if (change.m_Type == kCardIn || change.m_Type == kCardOut) m_Form.EnablePaletteIcon(change.m_Type, false);
  // The icon joins its series and the sub-group's filter and rate-bound lists.
  const bool wasLast = at.m_Index == s->m_pItems->Count();
  TBetterBevel* oldLastConnector =
      !s->m_pItems->Empty() && s->m_pItems->Last()->Tag != nullptr ? s->m_pItems->Last()->Tag->m_pConnector : nullptr;
  s->m_pItems->Insert(at.m_Index, icon);
  if (change.m_Type == kFilter) sg->m_FilterIcons.Add(icon);
  if (IsRateBound(icon)) sg->m_RateBoundIcons.Add(icon);
  // The sub-group's rates are recomputed; a new last icon sets the series' channels (the
  // analysed trailing connector moves to the icon's when it is disabled).
  Recompute(sg);
  if (wasLast) {
    const bool trailingAnalysed = m_Form.DrawnState().m_pAnalysedConnector == s->m_pTrailingConnector && s->m_pTrailingConnector;
    SetSeriesChannels(s);
    if (trailingAnalysed && !s->m_pTrailingConnector->isEnabled()) m_Form.DrawnState().m_pAnalysedConnector = info->m_pConnector;
  }
  (void)oldLastConnector;
  ConfirmEnds(s, change.m_Type);
  Relabel();
  if (IconCreated) IconCreated(icon);
  m_bLayoutDue = true;
}

void CChartReflector::Remove(const CInsOrDel& change) {
  CImageChart& chart = *m_Form.ImageChart();
  const CLocation& at = change.m_Location;
  TImage* icon = chart.GetImage(&at);
  if (icon == nullptr) return;
  CImageGroup* g = chart.GetGroup(&at);
  CImageSubGroup* sg = chart.GetSubGroup(&at);
  CImageSeries* s = chart.GetSeries(&at);
  if (s->m_pItems->Count() == 1 && (s->m_pSource[0] != nullptr || s->m_pSource[1] != nullptr ||
                                    s->m_pTarget[0] != nullptr || s->m_pTarget[1] != nullptr))
    return;  // the engine refuses to delete a lone component whose series is still linked
  const int type = icon->Tag != nullptr ? icon->Tag->m_Type : 0;
  const bool wasLast = at.m_Index == s->m_pItems->Count() - 1;
  const bool analysedHere = icon->Tag != nullptr && m_Form.DrawnState().m_pAnalysedConnector == icon->Tag->m_pConnector;
  // A sound card may be dropped again.
  if (type == kCardIn || type == kCardOut) m_Form.EnablePaletteIcon(type, true);
  // The icon leaves its lists, then goes with its info (editor window, settings, connector).
  s->m_pItems->Extract(at.m_Index);
  sg->m_FilterIcons.Remove(icon);
  sg->m_RateBoundIcons.Remove(icon);
  if (m_Form.DrawnState().m_pPendingDeletion == icon) m_Form.DrawnState().m_pPendingDeletion = nullptr;
  delete icon;
  // An emptied series goes, and with it an emptied sub-group and group.
  if (s->m_pItems->Empty()) {
    sg->m_pSeries->Remove(s);
    if (sg->m_pSeries->Empty()) {
      g->m_pSubGroups->Remove(sg);
      if (g->m_pSubGroups->Empty()) chart.m_pGroups->Remove(g);
    }
  } else {
    // The rest of the series: rates recomputed; the trailing connector follows a new last icon.
    Recompute(sg);
    if (wasLast) {
      SetSeriesChannels(s);
      if (analysedHere && s->m_pTrailingConnector != nullptr && s->m_pTrailingConnector->isEnabled())
        m_Form.DrawnState().m_pAnalysedConnector = s->m_pTrailingConnector;
    }
    ConfirmEnds(s, type);
  }
  Relabel();
  m_bLayoutDue = true;
}

void CChartReflector::ReflectConnection(const CModifyConnection& change, bool undo) {
  CImageChart& chart = *m_Form.ImageChart();
  const CLocation& out = change.m_Location;
  const CLocation& in = change.m_OtherEnd;
  if (out.m_Connector > 1 || in.m_Connector > 1) return;
  const bool apart = InOtherSubGroups(out, in);
  if (change.m_bDisconnect == undo) {
    // Connecting: the checks the engine makes before it links anything.
    CImageSeries* a = chart.GetSeries(&out);
    CImageSeries* b = chart.GetSeries(&in);
    if (a == nullptr || a->m_pItems->Empty() || b == nullptr || b->m_pItems->Empty() || a == b) return;
    if (a->m_pTarget[out.m_Connector] != nullptr || b->m_pSource[in.m_Connector] != nullptr) return;
    const bool merges = chart.OneChannelJoins(a->m_OutChannels, b->m_pItems->Get(0)) ||
                        (out.m_Connector == in.m_Connector && a->m_pTarget[(out.m_Connector + 1) % 2] == b);
    if (merges)
      for (int slot = 0; slot < 2; ++slot)
        if ((b->m_pSource[slot] != nullptr && b->m_pSource[slot] != a) ||
            (a->m_pTarget[slot] != nullptr && a->m_pTarget[slot] != b))
          return;
    if (change.m_pSeriesOrder && apart &&
        change.m_pSeriesOrder->size() + 1 < static_cast<std::size_t>(chart.GetSubGroup(&in)->m_pSeries->Count()))
      return;
    CImageSubGroup* sgb = chart.GetSubGroup(&in);
    if (apart && RateChanged)
      for (CImageSeries* series : *sgb->m_pSeries)
        for (TImage* icon : *series->m_pItems) RateChanged(chart.GetSubGroup(&out), icon);
    chart.MergeSubGroups(out, in, change.m_pSeriesOrder.get());
    if (!chart.m_bSeriesMerged) {
      DeleteConnector(a->m_pVerticalConnectors[out.m_Connector]);
      a->m_pVerticalConnectors[out.m_Connector] = CreateConnectorBevel(out, -1);
    }
    if (apart) Recompute(chart.GetSubGroup(&out));
  } else {
    bool split = false;
    CImageSeries* upstream = nullptr;
    CImageSeries* downstream = chart.SplitAt(out, in, change.m_SeriesOffset, split, upstream);
    if (downstream == nullptr) return;
    if (split) {
      CLocation end = out;
      end.m_Connector = 0;
      upstream->m_pTrailingConnector = CreateConnectorBevel(end, upstream->m_OutChannels);
      SetSeriesChannels(upstream);
      if (upstream->m_OutChannels == 2) {
        const int other = (out.m_Connector + 1) % 2;
        CLocation v = end;
        v.m_Connector = static_cast<std::uint16_t>(other);
        upstream->m_pVerticalConnectors[other] = CreateConnectorBevel(v, -1);
      }
    } else {
      DeleteConnector(upstream->m_pVerticalConnectors[out.m_Connector]);
      upstream->m_pVerticalConnectors[out.m_Connector] = nullptr;
    }
    if (apart) {
      CImageSubGroup* sgb = chart.GetSubGroup(&in);
      // The joined sub-group stays where out names it, as in the engine, even when the walk took
      // the upstream part along with the rest (a cut branch still joined further down): the new
      // sub-group gets that one's rate, never its own.
      CImageSubGroup* sga = chart.GetSubGroup(&out);
      if (sgb != nullptr && sga != nullptr && sga != sgb) {
        sgb->m_Rate.store(sga->m_Rate.load(std::memory_order_acquire), std::memory_order_release);
        for (CImageSeries* series : *sgb->m_pSeries)
          for (TImage* icon : *series->m_pItems) {
            if (sga->m_FilterIcons.IndexOf(icon) >= 0) {
              sga->m_FilterIcons.Remove(icon);
              sgb->m_FilterIcons.Add(icon);
            }
            if (sga->m_RateBoundIcons.IndexOf(icon) >= 0) {
              sga->m_RateBoundIcons.Remove(icon);
              sgb->m_RateBoundIcons.Add(icon);
            }
            if (RateChanged) RateChanged(sgb, icon);
          }
        Recompute(sga);
        Recompute(sgb);
      }
    }
  }
  Relabel();
  m_bLayoutDue = true;
}

void CChartReflector::ReflectSettingChange(const CModifyComp& change, bool undo) {
  if (change.m_bGradual && change.m_bRamping.load(std::memory_order_acquire)) return;
  TImage* icon = m_Form.ImageChart()->GetImage(&change.m_Location);
  CImageInfo* info = icon != nullptr ? icon->Tag : nullptr;
  if (info == nullptr || !info->m_pSettings || !change.m_pChange) return;
  CBaseSettingInfo* target = info->m_pSettings->GetInfoAt(change.m_pChange->m_Index);
  if (target == nullptr) return;
  change.m_pChange->CopyRangeTo(target, undo);
  if (SettingChanged) SettingChanged(icon, change, undo);
  CImageSubGroup* sg = m_Form.ImageChart()->GetSubGroup(&change.m_Location);
  if (info->m_Type == kCardIn || info->m_Type == kCardOut) Recompute(sg);
  if ((info->m_Type == kReadFile || info->m_Type == kWriteFile) && target->HasName("File name") && sg != nullptr) {
    const bool bound = IsRateBound(icon);
    const bool listed = sg->m_RateBoundIcons.IndexOf(icon) >= 0;
    if (bound && !listed) sg->m_RateBoundIcons.Add(icon);
    if (!bound && listed) sg->m_RateBoundIcons.Remove(icon);
    Recompute(sg);
  }
}

void CChartReflector::ReflectRateChange(const CModifySRate& change, bool undo) {
  CImageSubGroup* sg = m_Form.ImageChart()->GetSubGroup(&change.m_Location);
  if (sg == nullptr) return;
  sg->m_Rate.store(undo ? change.m_OldRate : change.m_NewRate, std::memory_order_release);
  if (RateChanged)
    for (CImageSeries* series : *sg->m_pSeries)
      for (TImage* icon : *series->m_pItems) RateChanged(sg, icon);
  if (RateChangeCaused)
    if (TImage* icon = m_Form.ImageChart()->GetImage(&change.m_Location)) RateChangeCaused(icon);
  Recompute(sg);
}

void CChartReflector::ReflectAnalyse(const CAnalyse& change, bool undo) {
  const CLocation& loc = undo ? change.m_Location : change.m_NewLocation;
  TBetterBevel* next = nullptr;
  if (!loc.IsNone()) {
    CImageChart& chart = *m_Form.ImageChart();
    if (TImage* icon = chart.GetImage(&loc)) next = icon->Tag != nullptr ? icon->Tag->m_pConnector : nullptr;
    else if (CImageSeries* s = chart.GetSeries(&loc); s != nullptr && loc.m_Index == s->m_pItems->Count())
      next = s->m_pTrailingConnector;
  }
  TBetterBevel* old = m_Form.DrawnState().m_pAnalysedConnector;
  m_Form.DrawnState().m_pAnalysedConnector = next;
  m_Form.DrawnState().m_bConnectorRepaintPending = next != nullptr;
  if (old != nullptr) old->update();
  if (next != nullptr) next->update();
}

void CChartReflector::ReflectMidiChange(const CModMidi& change, bool undo) {
  // The assignment lives in the editor window's sliders, or in the links the icon keeps while
  // its window is closed.
  TImage* icon = m_Form.ImageChart()->GetImage(&change.m_Location);
  if (icon != nullptr && ApplyMidi) ApplyMidi(icon, change, undo);
}

}  // namespace tarvex
