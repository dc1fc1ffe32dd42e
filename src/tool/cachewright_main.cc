/*
 * Runs cachewright with a heap tuned for a short run, leaving objects standing at exit.
 */
#include "platform/short_run_memory.h"
#include "tool/cachewright.h"

int main(int argc, char** argv) {
  qr::tuneHeapForShortRun();
  return qr::runCachewright(argc, argv, {.processEndsAfter = true});
}
