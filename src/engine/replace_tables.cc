#include "engine/replace_tables.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

ReplaceTables::~ReplaceTables() {
  release();
}

void ReplaceTables::release() {
  delete[] pairs_;
  delete[] statePairs_;
  delete[] stateLengths_;
  delete[] replaceText_;
  pairs_ = nullptr;
  statePairs_ = nullptr;
  stateLengths_ = nullptr;
  replaceText_ = nullptr;
}

BuildStatus ReplaceTables::build(const ReplacePair* pairs, int32_t count,
                                 const EngineSettings& settings) {
  release();
  const int32_t pairCount = std::max(count, 0);
  for (int32_t i = 0; i < pairCount; ++i) {
    if (pairs[i].search.size() > ReplaceEngine::kMaxSearchLen ||
        pairs[i].replace.size() > ReplaceEngine::kMaxReplaceLen) {
      return BuildStatus::kStringTooLong;
    }
  }
  if (!buildSearch(pairs, pairCount, settings) ||
      !buildPairs(pairs, pairCount) || !buildStatePairs()) {
    release();
    return BuildStatus::kNoMemory;
  }
  return BuildStatus::kBuilt;
}

bool ReplaceTables::buildSearch(const ReplacePair* pairs, int32_t count,
                                const EngineSettings& settings) {
  std::unique_ptr<std::string_view[]> searches(new (std::nothrow)
                                                   std::string_view[count + 1]);
  std::unique_ptr<std::string_view[]> replaces(new (std::nothrow)
                                                   std::string_view[count + 1]);
  if (!searches || !replaces) {
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    searches[i] = pairs[i].search;
    replaces[i] = pairs[i].replace;
  }
  skip_.setVectors(settings.vectors);
  literals_.setVectors(settings.vectors);
  translator_.setVectors(settings.vectors);
  skip_.build(searches.get(), count);
  literals_.build(searches.get(), count);
  translator_.build(searches.get(), replaces.get(), count);
  if (!frontier_.build(searches.get(), count)) {
    return false;
  }
  matcher_.setDenseBudget(settings.denseBudget);
  matcher_.setCompactUse(settings.columns);
  matcher_.setSieveUse(settings.sieve);
  matcher_.setSieveVectors(settings.vectors);
  return matcher_.build(searches.get(), count);
}

bool ReplaceTables::buildPairs(const ReplacePair* pairs, int32_t count) {
  size_t textSize = 0;
  for (int32_t i = 0; i < count; ++i) {
    textSize += pairs[i].replace.size();
  }
  if (textSize > UINT32_MAX) {
    return false;
  }
  pairs_ = new (std::nothrow) PairInfo[count + 1];
  replaceText_ = new (std::nothrow) uint8_t[textSize + kTextSlack]();
  if (pairs_ == nullptr || replaceText_ == nullptr) {
    return false;
  }
  uint32_t offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    const std::string_view replace = pairs[i].replace;
    std::memcpy(replaceText_ + offset, replace.data(), replace.size());
    pairs_[i] = PairInfo{offset, static_cast<uint16_t>(replace.size()),
                         static_cast<uint16_t>(pairs[i].search.size()), i};
    offset += static_cast<uint32_t>(replace.size());
  }
  return true;
}

bool ReplaceTables::buildStatePairs() {
  // With states recorded, each state with a winner keeps its pair's lengths,
  // one load from the state.
  if (!matcher_.recordsStates()) {
    return true;
  }
  const uint32_t first = matcher_.firstWinningState();
  const uint32_t count = static_cast<uint32_t>(matcher_.stateCount());
  statePairs_ = new (std::nothrow) PairInfo[count];
  stateLengths_ = new (std::nothrow) uint16_t[count];
  if (statePairs_ == nullptr || stateLengths_ == nullptr) {
    return false;
  }
  for (uint32_t k = 0; k < count; ++k) {
    statePairs_[k] =
        k < first ? PairInfo{0, 0, 0, -1} : pairs_[matcher_.stateWinners()[k]];
    stateLengths_[k] = statePairs_[k].searchLength;
  }
  return true;
}
