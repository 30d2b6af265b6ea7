#pragma once
// A stand-in for the supplicant library that records every call with its arguments, so that the
// session layer's order of calls can be checked exactly. Linked instead of the real library.
#include <array>
#include <deque>
#include <string>
#include <vector>

namespace recording {

struct Adapter {
    std::array<unsigned char, 6> mac{};
    int macStatus = 30;
};

struct Event {
    int type = 5;    // 3 credentials request, 5 status
    int number = 0;  // status number, or the request's kind
    int refusal = 0;    // AcStatusServerRefusalA of a status
    std::string names;  // and the certificate's names
};

struct Library {
    std::vector<std::string> calls;  // "AcContextConfigWpa(adapter#2,1)"
    std::vector<Adapter> adapters;
    std::deque<Event> events;
    bool openFails = false;
    int iteratorFailures = 0;           // the next AcIterateAdapters calls that return an error
    bool iteratorYieldsStatus = false;  // the iterator hands out a status instead of an adapter
};

Library& library();
void reset();
// Handles not yet released (besides those the test holds on purpose).
int liveHandles();
// The calls since the last clear, without the bookkeeping calls (type, status number, release).
std::vector<std::string> configCalls();
void clearCalls();
// The name of a handle in the log ("global#1", "adapter#3", ...).
std::string nameOf(void* handle);

}  // namespace recording
