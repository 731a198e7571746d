#pragma once

// The `count` best candidates that differ from each other, best first. A
// candidate like one kept replaces it only when it scores better, so near
// copies of one answer cannot crowd out the others.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace dunel::wavelength {

template <typename Candidate, typename Score, typename Same>
void keepBest(std::vector<Candidate> &kept, const Candidate &candidate, std::size_t count, const Score &score,
              const Same &same)
{
    if (kept.size() == count && score(candidate) <= score(kept.back()))
        return;
    const auto like = std::find_if(kept.begin(), kept.end(), [&](const Candidate &k) { return same(k, candidate); });
    if (like != kept.end()) {
        if (score(candidate) <= score(*like))
            return;
        kept.erase(like);
    }
    kept.insert(std::upper_bound(kept.begin(), kept.end(), candidate,
                                 [&](const Candidate &x, const Candidate &y) { return score(x) > score(y); }),
                candidate);
    if (kept.size() > count)
        kept.pop_back();
}

} // namespace dunel::wavelength
