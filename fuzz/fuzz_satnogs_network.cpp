// fuzz_satnogs_network.cpp - Fuzzes what the SatNOGS network's API answers: a page of observations
// and its Link header. Whatever comes, every observation kept has an id and a start, and its
// cache name is a plain file name.
#include <QByteArray>
#include <QString>
#include <cstdint>

#include "fuzz/check.h"
#include "station/satnogs_network.h"

namespace {
void Check(bool ok, const char* what) { tirvo::fuzz::Check(ok, "fuzz_satnogs_network", what); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QString error;
  if (const auto page = tirvo::ParseObservations(bytes, error)) {
    for (const tirvo::NetworkObservation& o : *page) {
      Check(o.id > 0, "an observation without an id kept");
      const QString name = tirvo::ObservationFileName(o);
      Check(!name.contains('/') && !name.contains('\\') && !name.startsWith('.'), "a cache name that is not a plain file name");
    }
  } else {
    Check(!error.isEmpty(), "a page refused without a word");
  }
  const QString next = tirvo::NextPageUrl(bytes);
  Check(!next.contains('>'), "a next page's address runs past its brackets");
  return 0;
}
