#include "support/block_run.h"

#include <cstdio>

BuildStatus buildEngine(ReplaceEngine& engine,
                        const std::vector<FilePair>& pairs,
                        const EngineSettings& settings) {
  std::vector<ReplacePair> table;
  for (const FilePair& pair : pairs) {
    table.push_back(ReplacePair{pair.search, pair.replace});
  }
  // The engine copies what it keeps of the strings.
  return engine.build(table.data(), static_cast<int32_t>(table.size()),
                      settings);
}

void recordTableIndexes(void* replaced, const int32_t* pairIndexes,
                        int32_t count) {
  std::vector<int32_t>* indexes = static_cast<std::vector<int32_t>*>(replaced);
  if (count <= 0) {
    indexes->push_back(-1);
    return;
  }
  indexes->insert(indexes->end(), pairIndexes, pairIndexes + count);
}

ReplaceResult runBatched(Replacer& replacer, int destFd,
                         ReplaceBatchCallback onBatch, void* context) {
  ReplaceListener listener;
  listener.onBatch = onBatch;
  listener.context = context;
  OutputTarget target;
  target.fd = destFd;
  return replacer.run(target, listener);
}

BlockOutcome runEngine(const std::vector<FilePair>& pairs,
                       const EngineSettings& settings, int sourceFd, int destFd,
                       bool tell) {
  BlockOutcome outcome;
  ReplaceEngine engine;
  outcome.built = buildEngine(engine, pairs, settings);
  if (outcome.built != BuildStatus::kBuilt) {
    return outcome;
  }
  Replacer replacer(engine, settings);
  if (!replacer.allocate()) {
    outcome.built = BuildStatus::kNoMemory;
    return outcome;
  }
  outcome.primed = replacer.prime(sourceFd);
  if (outcome.primed) {
    outcome.result =
        runBatched(replacer, destFd, tell ? recordTableIndexes : nullptr,
                   &outcome.replaced);
  } else {
    outcome.result.readFailed = replacer.readFailed();
    outcome.result.readError = replacer.readError();
  }
  return outcome;
}

std::string visible(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f && u != '\\') {
      text += c;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", u);
      text += escape;
    }
  }
  return text;
}

std::string outputDifference(const std::string& want, const std::string& got) {
  size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) {
    ++at;
  }
  const size_t from = at > 8 ? at - 8 : 0;
  auto show = [&](const std::string& s) {
    return visible(std::string_view(s).substr(from, at + 8 - from));
  };
  return "first difference at byte " + std::to_string(at) + " of " +
         std::to_string(want.size()) + "/" + std::to_string(got.size()) +
         ": want \"" + show(want) + "\", got \"" + show(got) + "\"";
}
