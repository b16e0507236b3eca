#include <unicode/uvernum.h>

#include "core/dynamic_library.h"
#include "core/idna.h"

// ICU's headers rename every entry point to carry the library's major
// version (uidna_openUTS46 becomes uidna_openUTS46_72); stringizing the
// renamed name gives the symbol the shared library exports.
#define TOVRELUNKA_STRINGIZE2(x) #x
#define TOVRELUNKA_STRINGIZE(x) TOVRELUNKA_STRINGIZE2(x)

namespace tovrelunka {

Result<IcuIdnaEntryPoints> load_icu_idna() {
  // By soname, from the system's library folders, as the dynamic linker
  // would have found it; the major version is the one the headers match.
  static const std::string library = "libicuuc.so." TOVRELUNKA_STRINGIZE(U_ICU_VERSION_MAJOR_NUM);
  auto open = load_library_symbol(library, TOVRELUNKA_STRINGIZE(uidna_openUTS46));
  if (!open) return std::unexpected(open.error());
  auto to_ascii = load_library_symbol(library, TOVRELUNKA_STRINGIZE(uidna_nameToASCII_UTF8));
  if (!to_ascii) return std::unexpected(to_ascii.error());
  IcuIdnaEntryPoints entry_points;
  entry_points.open_uts46 = reinterpret_cast<decltype(&uidna_openUTS46)>(*open);
  entry_points.name_to_ascii_utf8 = reinterpret_cast<decltype(&uidna_nameToASCII_UTF8)>(*to_ascii);
  return entry_points;
}

}  // namespace tovrelunka
