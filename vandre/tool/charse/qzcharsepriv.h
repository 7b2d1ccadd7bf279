#pragma once

// Between the charsets and the print buffer.

#include "vandre/tool/charse/qzcharse.h"

// The cell printing follows the print buffer's open and close.
void _qzCharsetCellsOpen();
void _qzCharsetCellsClose();

// Drops the characters of charset still buffered; true when there were any.
bool _qzCharsetBufferDrop(const QzCharset* charset);
