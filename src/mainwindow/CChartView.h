#pragma once
// The few calls the reflector and the painter need of the window that shows the drawn chart:
// the chart, the panel its controls live on, the icons' size, the palette, the popups and the
// shared state. The main window implements it; tests may stand in. GUI thread only.

#include <QPoint>

class QPainter;
class QWidget;

namespace tarvex {

class CImageChart;
class TBetterBevel;
class TChartConnector;
class TImage;
struct CDrawnChartState;

class CChartView {
 public:
  virtual CImageChart* ImageChart() const = 0;
  // The panel the icons and connectors are made on.
  virtual QWidget* ChartPanel() const = 0;
  virtual bool LargeChart() const = 0;
  virtual CDrawnChartState& DrawnState() = 0;
  // The palette icon of a type that may be used once per chart: enabled, or disabled.
  virtual void EnablePaletteIcon(int type, bool enabled) = 0;
  virtual void IconPopup(TImage* icon, QPoint at) = 0;
  virtual void ConnectorPopup(TBetterBevel* connector, QPoint at) = 0;
  virtual void ImageDblClick(TImage* icon) = 0;
  virtual void PaintConnector(TChartConnector* connector, QPainter& painter) = 0;

 protected:
  ~CChartView() = default;
};

}  // namespace tarvex
