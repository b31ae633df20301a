#pragma once
// The image behind a canvas or a back surface. Qt-free handle; platform and GUI code reach the
// QImage through platform/draw/TCanvasImageQt.h.

#include <memory>

#include "platform/draw/TCanvas.h"

namespace tarvex {

class TCanvasImage {
 public:
  // An image of width x height pixels filled with colour; an empty size gives a null image.
  TCanvasImage(int width, int height, TColor colour);
  ~TCanvasImage();
  TCanvasImage(const TCanvasImage&) = delete;
  TCanvasImage& operator=(const TCanvasImage&) = delete;

  bool IsNull() const;
  int Width() const;
  int Height() const;
  TColor Pixel(int x, int y) const;
  void Fill(TColor colour);
  // A new size, filled with colour; what was drawn is gone.
  void Reset(int width, int height, TColor colour);
  // Becomes a copy of other (shared until either is drawn on).
  void CopyFrom(const TCanvasImage& other);
  // Writes the image as a PNG file; false on failure.
  bool SavePng(const std::string& path) const;

  struct Impl;
  Impl& GetImpl() { return *m_pImpl; }
  const Impl& GetImpl() const { return *m_pImpl; }

 private:
  std::unique_ptr<Impl> m_pImpl;
};

}  // namespace tarvex
