#pragma once
// Helpers shared by the XML loader and writer.
#include <string>
#include <string_view>

namespace platform::xml {

// The XML declaration's data ("version="1.0" encoding="UTF-8"") split into
// the encoding pseudo-attribute's value and the data without it.
std::u16string declaration_encoding(std::u16string_view data);
std::u16string declaration_without_encoding(std::u16string_view data);

// The encoding named by the declaration at the start of a file's bytes (after
// a UTF-8 byte-order mark), or empty when there is none.
std::string declared_file_encoding(std::string_view bytes);

}  // namespace platform::xml
