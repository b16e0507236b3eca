#include "core/idna.h"

#include <cstdint>

namespace tovrelunka {

namespace {

struct Uts46 {
  IcuIdnaEntryPoints icu;
  UIDNA* idna = nullptr;
  std::string error;  // why ICU cannot be used, when idna is null
};

// Loaded and opened once for the life of the process; an open UIDNA may be
// used from several threads at once.
const Uts46& uts46() {
  static const Uts46 instance = [] {
    Uts46 u;
    auto icu = load_icu_idna();
    if (!icu) {
      u.error = icu.error().text;
      return u;
    }
    u.icu = *icu;
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = u.icu.open_uts46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                       UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                   &status);
    if (U_FAILURE(status) || idna == nullptr) {
      u.error = "ICU could not open its IDNA mapping (error " + std::to_string(status) + ")";
      return u;
    }
    u.idna = idna;
    return u;
  }();
  return instance;
}

}  // namespace

Result<std::string> uts46_to_ascii(std::string_view domain) {
  const Uts46& u = uts46();
  if (u.idna == nullptr) return fail("invalid host: " + u.error);
  UErrorCode status = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  std::string out(domain.size() * 4 + 64, '\0');
  int32_t length = u.icu.name_to_ascii_utf8(u.idna, domain.data(), static_cast<int32_t>(domain.size()),
                                            out.data(), static_cast<int32_t>(out.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    out.assign(static_cast<std::size_t>(length), '\0');
    length = u.icu.name_to_ascii_utf8(u.idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                      static_cast<int32_t>(out.size()), &info, &status);
  }
  if (U_FAILURE(status)) return fail("invalid host");
  // CheckHyphens and VerifyDnsLength are off: those findings do not count.
  constexpr uint32_t kIgnored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
                                UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  if ((info.errors & ~kIgnored) != 0) return fail("invalid host");
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace tovrelunka
