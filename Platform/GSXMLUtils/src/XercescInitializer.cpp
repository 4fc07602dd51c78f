#include "GSXML/XercescInitializer.hpp"

#include <atomic>

namespace GSXML {

namespace {
// The XML library itself is not part of this build: the holders are counted, which is what its
// users observe (initialised while at least one holder lives).
std::atomic<Int32> holders{0};
} // namespace

XercescInitializer::XercescInitializer() {
    ++holders;
}

XercescInitializer::~XercescInitializer() {
    --holders;
}

Int32 XercescInitializer::GetHolderCount() {
    return holders.load();
}

} // namespace GSXML
