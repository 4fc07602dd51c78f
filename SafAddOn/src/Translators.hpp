// The translator list of the SAF add-on stand-in and its preference file.
//
// The file is UTF-8 text, one entry a line; blank lines and lines starting with '#' are ignored:
//     version 1                  first entry, required
//     translator <name>          one line for each translator, in listing order (repeats allowed)
//     current <name>             at most once: the translator a new handle starts with
// A name is the rest of the line after the keyword's single space, kept verbatim (a final CR is
// dropped). Without a current line the first translator is current; a current name that is not in
// the list is kept as it is, so that such a state can be set up deliberately.
#pragma once

#include "GS/Array.hpp"
#include "GS/UniString.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace Saf {

struct TranslatorSet {
    GS::Array<GS::UniString> names;
    GS::UniString current;

    bool operator==(const TranslatorSet&) const = default;
};

// The list used when no preference file is named or the named one does not exist yet.
TranslatorSet DefaultTranslators();

bool Contains(const GS::Array<GS::UniString>& names, const GS::UniString& name);

// "Translator N" with the smallest N from 1 that no name of the list uses.
GS::UniString NewTranslatorName(const GS::Array<GS::UniString>& names);

// False with "line N: message" in `error` when the text is not a translator file.
bool ParseTranslators(std::string_view text, TranslatorSet& result, std::string& error);
std::string FormatTranslators(const TranslatorSet& translators);

enum class LoadResult { Loaded, Missing, Failed };
// Failed comes with "<file>:<line>: message" or "<file>: message" in `error`.
LoadResult LoadTranslatorFile(const std::filesystem::path& file, TranslatorSet& result, std::string& error);
// Writes a new file beside `file`, flushes it to disk and renames it over `file`, so that the file
// is never left half-written.
bool SaveTranslatorFile(const std::filesystem::path& file, const TranslatorSet& translators,
                        std::string& error);

std::string PathText(const std::filesystem::path& file);

} // namespace Saf
