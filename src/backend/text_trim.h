// Trimming of typed texts before they are sent; it lives with the other UTF-8 and white
// space rules in records/unicode_text.h, which this header brings in for its callers.
#pragma once

#include "records/unicode_text.h"
