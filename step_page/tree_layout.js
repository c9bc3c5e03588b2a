// The layout of the step-through page's call tree: where each call's box
// stands. Touches no page: tests/step_page/step_model_test.js loads it in node.
//
// A tidy layout in linear time: each call's subtree takes a band of its
// own, the bands of a call's callees side by side in call order, GAP apart;
// a call is centred over its first and last callee (a call wider than its
// callees widens its band, and they are centred under it). Bands never
// share a point, so no two boxes overlap, whatever the widths; a row holds
// its calls left to right in call order. Calls are numbered in call order,
// so a call's callees come after it: one pass from the last call back
// finds the bands, one from the first places them.
'use strict';

(function (layout) {
    // The layout of calls 1..N, from PARENTS[n] (0 for an outermost call,
    // otherwise a number below n), WIDTHS[n] (each box's width) and
    // FOLDED[n] (a call whose callees are folded away into it: they are
    // hidden, at its place). Returns
    //   x[n]: the centre of call n's box, from 0 at the left of the tree;
    //   depth[n]: its row, 0 for an outermost call;
    //   hidden[n]: 1 when a call around it is folded;
    //   size[n]: the calls of its subtree, itself included, so that calls
    //     n to n + size[n] - 1 are its subtree;
    //   width: the whole tree's; rows: the number of rows.
    function treeLayout(parents, widths, folded, gap) {
        const count = parents.length;
        // Callees of each call (0 stands for the program), in call order.
        const calleeCount = new Int32Array(count + 1);
        for (let n = 1; n < count; n++) {
            calleeCount[parents[n]]++;
        }
        const firstCallee = new Int32Array(count + 1);
        for (let n = 1; n <= count; n++) {
            firstCallee[n] = firstCallee[n - 1] + calleeCount[n - 1];
        }
        const callees = new Int32Array(Math.max(0, count - 1));
        const filled = new Int32Array(count);
        for (let n = 1; n < count; n++) {
            const p = parents[n];
            callees[firstCallee[p] + filled[p]++] = n;
        }
        // From the last call back: the band of each subtree (span), where
        // the call's centre lies in it (centre) and where each callee's
        // band starts in its caller's (offset).
        const span = new Float64Array(count);
        const centre = new Float64Array(count);
        const offset = new Float64Array(count);
        const size = new Int32Array(count);
        for (let n = count - 1; n >= 0; n--) {
            const own = n === 0 ? 0 : widths[n];
            const from = firstCallee[n];
            const to = from + calleeCount[n];
            size[n] = 1;
            for (let i = from; i < to; i++) {
                size[n] += size[callees[i]];
            }
            if (from === to || (n > 0 && folded[n])) {
                span[n] = own;
                centre[n] = own / 2;
                continue;
            }
            let left = 0;
            for (let i = from; i < to; i++) {
                offset[callees[i]] = left;
                left += span[callees[i]] + gap;
            }
            const block = left - gap;
            const first = callees[from];
            const last = callees[to - 1];
            const middle = (offset[first] + centre[first] + offset[last] + centre[last]) / 2;
            const start = Math.min(0, middle - own / 2);
            const end = Math.max(block, middle + own / 2);
            for (let i = from; i < to; i++) {
                offset[callees[i]] -= start;
            }
            centre[n] = middle - start;
            span[n] = end - start;
        }
        // From the first call on: where each band starts, and the centres.
        const bandStart = new Float64Array(count);
        const x = new Float64Array(count);
        const depth = new Int32Array(count);
        const hidden = new Uint8Array(count);
        let rows = 0;
        for (let n = 1; n < count; n++) {
            const p = parents[n];
            depth[n] = p === 0 ? 0 : depth[p] + 1;
            rows = Math.max(rows, depth[n] + 1);
            if (p !== 0 && (hidden[p] || folded[p])) {
                hidden[n] = 1;
                x[n] = x[p];
                continue;
            }
            bandStart[n] = bandStart[p] + offset[n];
            x[n] = bandStart[n] + centre[n];
        }
        return {x, depth, hidden, size, width: span[0], rows};
    }

    Object.assign(layout, {treeLayout});
})(typeof module !== 'undefined' ? module.exports : (window.stepPage = window.stepPage || {}));
