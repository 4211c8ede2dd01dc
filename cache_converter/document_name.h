// Turns the name window, the last thirteen bytes of an address, into the
// document name: the address's last segment cut down toward the 8.3 form.
#pragma once

#include "cache_converter/cache_index_reader.h"

namespace cache_converter {

/// Rewrites the name window in place so that it starts with the document
/// name, zero-terminated, and answers whether there is one. There is none
/// when the text has no dot, or when it would name another directory or
/// drive ('/', '\' or ':'). Bytes behind the name's zero stay as they are:
/// the next record shifts its address into them.
bool derive_document_name(WindowBuffer& window);

/// Whether a name names a file of the current directory: it holds none of
/// '/', '\' and ':', which would lead into another directory or drive.
bool is_plain_file_name(const char* name);

}  // namespace cache_converter
