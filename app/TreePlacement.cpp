#include "app/TreePlacement.h"

#include <algorithm>
#include <unordered_map>

namespace brimlow {

TTreePlan PlanTree(const std::vector<TTreeRow>& rows) {
    const int n = static_cast<int>(rows.size());
    TTreePlan plan;
    plan.How.assign(rows.size(), TTreePlacement::tpInOrder);
    plan.Children.resize(rows.size());
    // The rows by ID: the first of each, and while reading the last one read so far.
    std::unordered_map<int32_t, int> first, last;
    first.reserve(rows.size());
    last.reserve(rows.size());
    for (int r = n - 1; r >= 0; --r) first[rows[r].ID] = r;

    // The parent row of each row: -1 at the top level or when there is no parent section.
    std::vector<int> parent(rows.size(), -1);
    std::vector<char> placed(rows.size(), 0);
    std::vector<std::vector<int>> waiting(rows.size()); // rows read before their parent was placed
    for (int r = 0; r < n; ++r) {
        const TTreeRow& row = rows[r];
        last[row.ID] = r;
        if (row.ParentID != 0) {
            int p = -1;
            if (const auto before = last.find(row.ParentID); before != last.end()) p = before->second;
            else if (const auto after = first.find(row.ParentID); after != first.end()) p = after->second;
            if (p >= 0 && rows[p].Section) parent[r] = p;
            else plan.How[r] = TTreePlacement::tpNoSection;
        }
        const int p = parent[r];
        if (p >= 0 && !placed[p]) {
            waiting[p].push_back(r);
            continue;
        }
        placed[r] = 1;
        (p >= 0 ? plan.Children[p] : plan.TopLevel).push_back(r);
    }

    // Rows waiting for a row go under it once it is placed (and the rows waiting for them in turn).
    std::vector<int> stack;
    auto release = [&](int from) {
        stack.push_back(from);
        while (!stack.empty()) {
            const int q = stack.back();
            stack.pop_back();
            for (int c : waiting[q]) {
                if (placed[c]) continue; // a row of a circle, placed at the top level
                placed[c] = 1;
                plan.Children[q].push_back(c);
                if (c < q) plan.How[c] = TTreePlacement::tpParentReadLater;
                stack.push_back(c);
            }
            waiting[q].clear();
            waiting[q].shrink_to_fit();
        }
    };
    for (int r = 0; r < n; ++r)
        if (placed[r]) release(r);

    // What is left waits on a row that waits too: following the parents from any of them comes round
    // to a circle. Its rows go to the top level, and the rows under them follow.
    std::vector<char> state(rows.size(), 0); // 0 not seen, 1 on the current walk, 2 done
    std::vector<int> walk, circle;
    for (int r = 0; r < n; ++r) {
        if (placed[r] || state[r]) continue;
        walk.clear();
        int x = r;
        while (x >= 0 && !placed[x] && state[x] == 0) {
            state[x] = 1;
            walk.push_back(x);
            x = parent[x];
        }
        if (x >= 0 && !placed[x] && state[x] == 1)
            for (auto it = std::find(walk.begin(), walk.end(), x); it != walk.end(); ++it) circle.push_back(*it);
        for (int w : walk) state[w] = 2;
    }
    for (int c : circle) {
        placed[c] = 1;
        plan.How[c] = TTreePlacement::tpCircle;
        plan.TopLevel.push_back(c);
    }
    for (int c : circle) release(c);
    std::sort(plan.TopLevel.begin(), plan.TopLevel.end());
    return plan;
}

} // namespace brimlow
