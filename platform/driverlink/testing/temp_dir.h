// A directory for a test's driver-host socket, removed with everything in it
// at the end. Open to every user (0755), so that a test connecting as another
// user reaches the socket; below $CORVEX_ROOT unless the test asks for the
// system's temporary directory, which every user can pass through.
#pragma once

#include "platform/posix/testing/temp_dir.h"

namespace corvex::driverlink::testing {

class TempDir : public corvex::testing::TempDir {
  public:
    using Place = corvex::testing::TempDir::Place;

    explicit TempDir(Place place = Place::TestRoot)
        : corvex::testing::TempDir("dl-", place, 0755) {}
};

}  // namespace corvex::driverlink::testing
