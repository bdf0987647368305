/*
 * Copies the usage figures of one archived run into a RunUsage, in the struct's declaration order.
 */
#include "store/RunUsage.hpp"

#include "store/NoteRun.hpp"

namespace tovi {

RunUsage RunUsage::of(const NoteRun& run)
{
    return {run.startedAt,    run.costUsd,         run.tokens,
            run.model,        run.project,         run.inputTokens,
            run.outputTokens, run.cacheReadTokens, run.cacheCreationTokens};
}

} // namespace tovi
