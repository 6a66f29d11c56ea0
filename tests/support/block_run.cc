#include "support/block_run.h"

bool buildFrom(BlockReplacer& replacer, const std::vector<FilePair>& pairs) {
  std::vector<ReplacePair> table;
  for (const FilePair& pair : pairs) {
    table.push_back(ReplacePair{pair.search, pair.replace});
  }
  // The replacer copies what it keeps of the strings.
  return replacer.build(table.data(), static_cast<int32_t>(table.size()));
}

void recordTableIndexes(void* replaced, const int32_t* pairIndexes,
                        int32_t count) {
  std::vector<int32_t>* indexes = static_cast<std::vector<int32_t>*>(replaced);
  indexes->insert(indexes->end(), pairIndexes, pairIndexes + count);
}

BlockOutcome primeAndRun(BlockReplacer& replacer, int sourceFd, int destFd,
                         bool tell) {
  BlockOutcome outcome;
  outcome.primed = replacer.prime(sourceFd);
  if (outcome.primed) {
    outcome.result = replacer.runBatched(sourceFd, destFd,
                                         tell ? recordTableIndexes : nullptr,
                                         &outcome.replaced);
  }
  return outcome;
}
