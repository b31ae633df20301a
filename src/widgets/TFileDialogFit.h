#pragma once
// Keeps a file dialog's detail columns whole: each column as wide as its title and what it shows
// (a long file name, a date and time), and the dialog wide enough for all of them beside its side
// bar. GUI thread only.

class QFileDialog;

namespace tarvex {

// Fits the dialog's columns each time it is shown (the fitting belongs to the dialog).
void FitFileDialogColumns(QFileDialog* dialog);

}  // namespace tarvex
