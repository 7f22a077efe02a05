// The views of the sample chart that the Linux build's texts and pictures
// in tests/win32/data/ keep, centred on the Seattle waterfront: written by
// the Linux test (tests/e2e/sample_views_test.cpp) and compared with by the
// Windows host of the shipped libraries (shipped_host.cpp). Plain C++, for
// a host that has no standard library.
#ifndef TESSERIN_TESTS_WIN32_MSVC_HOST_SAMPLE_VIEWS_H
#define TESSERIN_TESTS_WIN32_MSVC_HOST_SAMPLE_VIEWS_H

// Every view's centre and size.
const char* const SampleLatitude = "47.6062";
const char* const SampleLongitude = "-122.3321";
const char* const SampleWidth = "250";
const char* const SampleHeight = "200";

struct SampleView {
    const char* name;
    int zoom;
    const char* pan;
};
const SampleView SampleViews[] = {{"sample-view-z50", 50, ""},
                                  {"sample-view-z100", 100, ""},
                                  {"sample-view-z200", 200, ""},
                                  {"sample-view-z100-north", 100, "North"}};
const int SampleViewCount = sizeof SampleViews / sizeof SampleViews[0];

#endif  // TESSERIN_TESTS_WIN32_MSVC_HOST_SAMPLE_VIEWS_H
