#pragma once

// Between the charsets and the print buffer.

#include "vandre/tool/charse/qzcharse.h"

// Drops the characters of charset still buffered; true when there were any.
bool _qzCharsetBufferDrop(const QzCharset* charset);
