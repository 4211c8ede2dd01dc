// Turns the name window, the last thirteen bytes of an address, into the
// document name: the address's last segment cut down toward the 8.3 form.
#pragma once

#include <cstddef>

#include "cache_index/cache_index_reader.h"

namespace cache_index {

/// The name window holds the last thirteen bytes of an address field.
constexpr std::size_t kNameWindowWidth = 13;

/// The name window before the first record: "123456789ABCD".
WindowBuffer first_name_window();

/// Shifts a run of an address field's bytes into the name window. The window
/// is never cleared: a short field keeps what earlier records left in front.
void shift_into_name_window(WindowBuffer& window, const unsigned char* run, std::size_t size);

/// Rewrites the name window in place so that it starts with the document
/// name, zero-terminated, and answers whether there is one. There is none
/// when the text has no dot, or when it is no plain file name. Bytes behind
/// the name's zero stay as they are: the next record shifts its address into
/// them.
bool derive_document_name(WindowBuffer& window);

}  // namespace cache_index
