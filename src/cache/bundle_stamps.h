// The Info dictionaries of the installed bundles, kept in the store between
// runs under a key of their own with the stamp of the file each was read
// from, so that a later run takes an unchanged bundle's Info dictionary from
// there after one stat() instead of reading and parsing the file:
//
//   "<bundle path>" -> { "Stamp": "<device> <inode> <size> <mode> <modified>
//                                  <changed>" (times in ns since the epoch),
//                        "Info": { the Info dictionary } }
//
// Any change to the file moves its status-change time, which no one can set
// back, so a rewrite in the same second at the same size is seen too. A file
// modified moments before it was read proves nothing and is not kept.
#pragma once

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bundles/bundle.h"
#include "values/dictionary.h"
#include "values/url.h"

namespace qr {

class BundleStamps {
 public:
  // The process-wide record.
  static BundleStamps& shared();

  // Reads the record from the store and hands it to the bundles; a run's
  // keeps start afresh.
  void consult();
  // Records the bundle at the module's URL as this process has it.
  void keep(const URL& module);
  // Writes what keep() recorded when it differs from the stored record: the
  // bundles not kept this time are dropped. The store logs a failed write; a
  // record not written only costs the next run a read of each Info file.
  void save();

  // Public for tests; the programs use shared().
  BundleStamps() = default;

 private:
  Ref<Dictionary> stored_;
  // Each kept bundle with its record: the stored one when unchanged. The
  // record to write is put together only when it differs from the stored one.
  std::vector<std::pair<Ref<Bundle>, Ref<Dictionary>>> kept_;
  std::unordered_set<const Dictionary*> unchanged_;  // stored records kept as they are
  bool changed_ = false;                             // some bundle kept with a new record
};

}  // namespace qr
