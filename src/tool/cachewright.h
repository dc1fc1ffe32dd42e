// The cachewright run: parse the command line, prepare the module cache, ask
// the installed modules, write the cache, and turn the outcome into the exit
// status.
#pragma once

namespace qr {

extern const char kCachewrightUsage[];

struct CachewrightRunOptions {
  // Plug-in code runs in the helper process unless this is false, which only
  // a benchmark comparing the two should ask for.
  bool isolatePlugins = true;
  // The program exits when the run returns: the run's hosts and modules are
  // left standing rather than taken down object by object, which over
  // thousands of modules costs more than all the work after the answers.
  bool processEndsAfter = false;
};

int runCachewright(int argc, char** argv, CachewrightRunOptions options = {});

}  // namespace qr
