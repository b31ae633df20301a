#pragma once
// Modifications as one line of text each (class, locations, values, "+" when continued), for
// tests that compare what an edit recorded.

#include <sstream>
#include <string>

#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/CModifyConnection.h"
#include "chart/CModifySRate.h"

namespace tarvex::test {

inline std::string Loc(const CLocation& l) {
  std::ostringstream s;
  s << l.m_Group << '/' << l.m_SubGroup << '/' << l.m_Series << '/' << l.m_Index << '/' << l.m_Connector;
  return s.str();
}

inline std::string Describe(const CChange& c) {
  std::ostringstream s;
  if (auto* x = dynamic_cast<const CInsOrDel*>(&c))
    s << (x->m_bDelete ? "Del " : "Ins ") << int(x->m_Type) << ' ' << Loc(x->m_Location) << " ch" << x->m_Channels
      << (x->m_bNewSeries ? " new" : "");
  else if (auto* r = dynamic_cast<const CModifySRate*>(&c))
    s << "Rate " << Loc(r->m_Location) << ' ' << r->m_OldRate << "->" << r->m_NewRate;
  else if (auto* a = dynamic_cast<const CAnalyse*>(&c))
    s << "Analyse " << Loc(a->m_Location) << "->" << Loc(a->m_NewLocation);
  else if (auto* k = dynamic_cast<const CModifyConnection*>(&c)) {
    s << (k->m_bDisconnect ? "Disconnect " : "Connect ") << Loc(k->m_Location) << "->" << Loc(k->m_OtherEnd);
    if (k->m_pSeriesOrder) {
      s << " order";
      for (int i : *k->m_pSeriesOrder) s << ' ' << i;
      s << " moved " << k->m_SeriesOffset;
    }
  } else if (auto* m = dynamic_cast<const CModMidi*>(&c))
    s << "Midi " << Loc(m->m_Location) << " cc" << int(m->m_OldInfo.m_Controller) << "->" << int(m->m_NewInfo.m_Controller)
      << " flags " << int(m->m_Flags);
  else if (auto* v = dynamic_cast<const CModifyComp*>(&c))
  {
    s << "Setting " << Loc(v->m_Location) << ' ' << v->m_pChange->m_Name << '[' << v->m_pChange->m_SubIndex;
    // A change of several numbers shows its range and the value of each.
    const int more = v->m_pChange->m_bString ? 0 : v->m_pChange->m_SubCount - 1;
    if (more > 0) s << ".." << v->m_pChange->m_SubIndex + more;
    s << "]=" << v->m_pChange->GetValue(v->m_pChange->m_SubIndex);
    for (int k = 1; k <= more; ++k) s << ',' << v->m_pChange->GetValue(v->m_pChange->m_SubIndex + k);
  }
  if (c.m_Kind == 1) s << " +";
  return s.str();
}

}  // namespace tarvex::test
