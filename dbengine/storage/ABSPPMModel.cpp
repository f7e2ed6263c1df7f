// The PPM context model and its range coder (ABSPPMModel.h).
//
// Records in the model memory (offsets into it; see ABSPPMModel.h):
//   state, 6 bytes:    0 Symbol (byte), 1 Freq (byte), 2 Successor (32 bits: a context, a text
//                      position or 0)
//   context, 12 bytes: 0 NumStats (16 bits); with NumStats > 1: 2 SummFreq (16 bits), 4 Stats (the
//                      state array, ordered by falling frequency as far as the updates keep it);
//                      with NumStats = 1 the one state itself lies at 2 (a binary context);
//                      8 Suffix (the context one order lower; 0 for the order-0 context)
// Invariants: a context's states are a subset of its suffix's; the order-0 context holds all 256
// symbols; a context's SummFreq exceeds the sum of its frequencies (the rest is its escape count);
// frequencies stay at most 128. Two guards that real data never reach (a context halved, an escape
// estimate cut) keep every step's total within the range coder's 15-bit scale.
// The model is the same for encoder and decoder at every step, whatever the data: input only
// chooses symbols. The checks that follow the invariants (a symbol not found, a context where a
// real one is due) restart the model on both sides alike.
#include "dbengine/storage/ABSPPMModel.h"

#include <algorithm>
#include <cstring>

namespace brimlow::ppm {

namespace model {

constexpr uint32_t kStateSize = 6;
constexpr uint32_t kMaxFreq = 124;
constexpr int kIntervalBits = 7, kPeriodBits = 7;
constexpr int kTotalBits = kIntervalBits + kPeriodBits;
constexpr uint32_t kInterval = 1u << kIntervalBits;
constexpr uint32_t kBinScale = 1u << kTotalBits;
// Range coder: a byte leaves when the top byte is settled, and the range never drops below kBottom.
constexpr uint32_t kTop = 1u << 24, kBottom = 1u << 15;
// The largest total frequency of one coding step: the range is at least kBottom after normalising.
constexpr uint32_t kMaxScale = kBottom;
// Contexts that CreateSuccessors may build in one go (orders are at most 16).
constexpr int kMaxChain = 64;

struct TTables {
    uint8_t NumStatsToSEE[256] = {};   // SEE row by the number of symbols left after masking, less one
    uint8_t NumStatsToBinary[256] = {}; // binary-context column by the suffix's symbol count, less one
    uint8_t HighBitsFlag[256] = {};    // 8 for symbols from 0x40 on
};

constexpr TTables MakeTables() {
    TTables t;
    int i = 0;
    for (; i < 3; ++i) t.NumStatsToSEE[i] = static_cast<uint8_t>(i);
    for (int m = i, k = 1, step = 1; i < 256; ++i) {
        t.NumStatsToSEE[i] = static_cast<uint8_t>(m);
        if (--k == 0) {
            k = ++step;
            ++m;
        }
    }
    t.NumStatsToBinary[0] = 0;
    t.NumStatsToBinary[1] = 2;
    for (i = 2; i < 11; ++i) t.NumStatsToBinary[i] = 4;
    for (; i < 256; ++i) t.NumStatsToBinary[i] = 6;
    for (i = 0x40; i < 256; ++i) t.HighBitsFlag[i] = 8;
    return t;
}

constexpr TTables kTables = MakeTables();
static_assert(kTables.NumStatsToSEE[255] == 24, "25 SEE rows");

// Escape count of a context that was binary until now, by its escape estimate's top bits.
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
// Initial escape estimates of binary contexts, by the low three bits of the column.
constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

// An adaptive escape estimate (secondary escape estimation): a sum that drifts towards the escape
// counts seen, read as sum >> shift.
struct TSEEContext {
    uint16_t Summ = 0;
    uint8_t Shift = 0;
    uint8_t Count = 0;
    void Init(uint32_t initial) {
        Shift = kPeriodBits - 4;
        Summ = static_cast<uint16_t>(initial << Shift);
        Count = 4;
    }
    uint32_t Mean() {
        const uint32_t r = Summ >> Shift;
        Summ = static_cast<uint16_t>(Summ - r);
        return r + (r == 0);
    }
    void Update() {
        if (Shift < kPeriodBits && --Count == 0) {
            Summ = static_cast<uint16_t>(Summ * 2);
            Count = static_cast<uint8_t>(3u << Shift++);
        }
    }
};

struct TState {
    uint8_t Symbol = 0;
    uint8_t Freq = 0;
    uint32_t Successor = 0;
};

// The range coder's writing side. Coding a step: SetScale (or SetShift), then Code with the chosen
// interval; Normalize between steps.
class TEncoder {
public:
    TEncoder(uint8_t* out, int64_t capacity) : FOut(out), FCapacity(capacity) {}
    int Target = -1; // the byte to code, -1 for the end of data
    bool Failed = false;

    void SetScale(uint32_t scale) {
        FScale = scale;
        FRange /= scale;
    }
    void SetShift(int bits) {
        FScale = 1u << bits;
        FRange >>= bits;
    }
    bool Is(uint8_t symbol, uint32_t /*cumHigh*/) const { return symbol == Target; }
    void Code(uint32_t low, uint32_t high) {
        if (high <= low || high > FScale || FRange == 0) {
            Failed = true;
            return;
        }
        FLow += low * FRange;
        FRange *= high - low;
    }
    void Normalize() {
        if (Failed) return;
        while ((FLow ^ (FLow + FRange)) < kTop || (FRange < kBottom && ((FRange = (0u - FLow) & (kBottom - 1)), true))) {
            Put(static_cast<uint8_t>(FLow >> 24));
            FRange <<= 8;
            FLow <<= 8;
        }
    }
    void Flush() {
        for (int i = 0; i < 4; ++i) {
            Put(static_cast<uint8_t>(FLow >> 24));
            FLow <<= 8;
        }
    }
    int64_t Size() const { return FPos; }

private:
    void Put(uint8_t b) {
        if (FPos < FCapacity) FOut[FPos++] = b;
        else Failed = true;
    }
    uint8_t* FOut;
    int64_t FCapacity, FPos = 0;
    uint32_t FLow = 0, FRange = 0xFFFFFFFFu, FScale = 1;
};

// The reading side: SetScale finds the count that Is compares. Input that is not a stream of the
// encoder sets Failed; the model then escapes down to the end at once, and the caller stops.
class TDecoder {
public:
    TDecoder(const uint8_t* in, int64_t size) : FIn(in), FSize(size) {
        for (int i = 0; i < 4; ++i) FCode = (FCode << 8) | Get();
    }
    bool Failed = false;

    void SetScale(uint32_t scale) {
        if (Failed || FRange < scale) return Fail(scale);
        FRange /= scale;
        Count(scale);
    }
    void SetShift(int bits) {
        const uint32_t scale = 1u << bits;
        if (Failed || FRange < scale) return Fail(scale);
        FRange >>= bits;
        Count(scale);
    }
    bool Is(uint8_t /*symbol*/, uint32_t cumHigh) const { return FCount < cumHigh; }
    // True when every input byte has been read: the decoder reads exactly the bytes the encoder wrote.
    bool AllRead() const { return FPos == FSize; }
    void Code(uint32_t low, uint32_t high) {
        if (Failed) return;
        FLow += low * FRange;
        FRange *= high - low;
    }
    void Normalize() {
        if (Failed) return;
        while ((FLow ^ (FLow + FRange)) < kTop || (FRange < kBottom && ((FRange = (0u - FLow) & (kBottom - 1)), true))) {
            FCode = (FCode << 8) | Get();
            FRange <<= 8;
            FLow <<= 8;
        }
    }

private:
    uint8_t Get() {
        if (FPos < FSize) return FIn[FPos++];
        Failed = true; // the encoder wrote every byte the decoder reads
        return 0;
    }
    void Count(uint32_t scale) {
        FCount = (FCode - FLow) / FRange;
        if (FCount >= scale) Fail(scale);
    }
    void Fail(uint32_t scale) {
        Failed = true;
        FCount = scale; // past every symbol: the step escapes
    }
    const uint8_t* FIn;
    int64_t FSize, FPos = 0;
    uint32_t FLow = 0, FRange = 0xFFFFFFFFu, FCode = 0, FCount = 0;
};

class TModel {
public:
    TModel(TPPMSubAllocator& memory, int maxOrder) : A(memory), B(memory.Base()), FMaxOrder(maxOrder) {
        RestartModel();
    }

    // Codes one symbol (the encoder's Target, or what the decoder finds): from the current context
    // down through escapes. False when the end-of-data symbol was coded (escape from order 0).
    template <class C>
    bool CodeSymbol(C& c) {
        FHiBitsFlag = kTables.HighBitsFlag[B[FFoundState]];
        uint32_t ctx = FMinContext;
        if (NumStats(ctx) != 1 && SummFreq(ctx) > kMaxScale) {
            // Far beyond what data reach; halve first so the coder's scale holds.
            FFoundState = Stats(ctx);
            Rescale(ctx);
        }
        if (NumStats(ctx) != 1) Symbol1(c, ctx);
        else BinSymbol(c, ctx);
        while (FFoundState == 0) {
            c.Normalize();
            do {
                ++FOrderFall;
                FMinContext = Suffix(FMinContext);
                if (FMinContext == 0) return false;
            } while (NumStats(FMinContext) <= FNumMasked);
            Symbol2(c, FMinContext);
        }
        return true;
    }

    uint8_t FoundSymbol() const { return B[FFoundState]; }

    // After a coded symbol: move to its successor context, growing the model where needed.
    void Advance() {
        const uint32_t successor = Succ(FFoundState);
        if (FOrderFall == 0 && successor > A.Text) {
            FMinContext = FMaxContext = successor;
        } else {
            UpdateModel();
            if (FEscCount == 0) ClearMask();
        }
    }

private:
    // --- model memory records ---
    uint32_t Load32(uint32_t at) const {
        uint32_t v;
        std::memcpy(&v, B + at, 4);
        return v;
    }
    void Store32(uint32_t at, uint32_t v) { std::memcpy(B + at, &v, 4); }
    uint16_t Load16(uint32_t at) const {
        uint16_t v;
        std::memcpy(&v, B + at, 2);
        return v;
    }
    void Store16(uint32_t at, uint32_t v) {
        const auto w = static_cast<uint16_t>(v);
        std::memcpy(B + at, &w, 2);
    }

    uint32_t NumStats(uint32_t ctx) const { return Load16(ctx); }
    void SetNumStats(uint32_t ctx, uint32_t n) { Store16(ctx, n); }
    uint32_t SummFreq(uint32_t ctx) const { return Load16(ctx + 2); }
    void SetSummFreq(uint32_t ctx, uint32_t f) { Store16(ctx + 2, f); }
    uint32_t Stats(uint32_t ctx) const { return Load32(ctx + 4); }
    void SetStats(uint32_t ctx, uint32_t s) { Store32(ctx + 4, s); }
    uint32_t Suffix(uint32_t ctx) const { return Load32(ctx + 8); }
    void SetSuffix(uint32_t ctx, uint32_t s) { Store32(ctx + 8, s); }
    static uint32_t OneState(uint32_t ctx) { return ctx + 2; }

    uint8_t Sym(uint32_t s) const { return B[s]; }
    uint32_t Freq(uint32_t s) const { return B[s + 1]; }
    void SetFreq(uint32_t s, uint32_t f) { B[s + 1] = static_cast<uint8_t>(f); }
    uint32_t Succ(uint32_t s) const { return Load32(s + 2); }
    void SetSucc(uint32_t s, uint32_t v) { Store32(s + 2, v); }
    TState LoadState(uint32_t s) const { return {B[s], B[s + 1], Load32(s + 2)}; }
    void StoreState(uint32_t s, const TState& v) {
        B[s] = v.Symbol;
        B[s + 1] = v.Freq;
        Store32(s + 2, v.Successor);
    }
    void SwapStates(uint32_t a, uint32_t b) {
        uint8_t t[kStateSize];
        std::memcpy(t, B + a, kStateSize);
        std::memmove(B + a, B + b, kStateSize);
        std::memcpy(B + b, t, kStateSize);
    }
    // The state of `symbol` in a context of several symbols; 0 when it has none.
    uint32_t FindState(uint32_t ctx, uint8_t symbol) const {
        uint32_t s = Stats(ctx);
        for (uint32_t n = NumStats(ctx); n > 0; --n, s += kStateSize)
            if (B[s] == symbol) return s;
        return 0;
    }

    // --- starting over ---
    void ClearMask() {
        FEscCount = 1;
        std::memset(FCharMask, 0, sizeof FCharMask);
    }

    void RestartModel() {
        ClearMask();
        A.Restart();
        FInitRL = -std::min(FMaxOrder, 12) - 1;
        const uint32_t root = A.AllocContext();
        FMinContext = FMaxContext = root;
        SetSuffix(root, 0);
        FOrderFall = FMaxOrder;
        SetNumStats(root, 256);
        SetSummFreq(root, 257);
        const uint32_t stats = A.AllocUnits(256 / 2);
        SetStats(root, stats);
        FFoundState = stats;
        for (uint32_t i = 0; i < 256; ++i) StoreState(stats + i * kStateSize, {static_cast<uint8_t>(i), 1, 0});
        FRunLength = FInitRL;
        FPrevSuccess = 0;
        for (int i = 0; i < 128; ++i)
            for (int k = 0; k < 8; ++k)
                for (int m = 0; m < 64; m += 8) FBinSumm[i][k + m] = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
        for (int i = 0; i < 25; ++i)
            for (auto& see : FSEE[i]) see.Init(5 * i + 10);
        FDummySEE.Shift = kPeriodBits;
        FDummySEE.Summ = 0;
        FDummySEE.Count = 64;
    }

    // --- coding one context ---

    // A context of several symbols, nothing masked.
    template <class C>
    void Symbol1(C& c, uint32_t ctx) {
        const uint32_t scale = SummFreq(ctx);
        c.SetScale(scale);
        uint32_t p = Stats(ctx);
        uint32_t high = Freq(p);
        if (c.Is(Sym(p), high)) {
            c.Code(0, high);
            FPrevSuccess = 2 * high > scale;
            FRunLength += static_cast<int>(FPrevSuccess);
            FFoundState = p;
            SetFreq(p, high + 4);
            SetSummFreq(ctx, scale + 4);
            if (high + 4 > kMaxFreq) Rescale(ctx);
            return;
        }
        FPrevSuccess = 0;
        const uint32_t n = NumStats(ctx);
        for (uint32_t i = 1; i < n; ++i) {
            p += kStateSize;
            const uint32_t low = high;
            high += Freq(p);
            if (c.Is(Sym(p), high)) {
                c.Code(low, high);
                Update1(ctx, p);
                return;
            }
        }
        c.Code(high, scale); // escape: every symbol of the context is masked below
        for (uint32_t s = Stats(ctx), i = 0; i < n; ++i, s += kStateSize) FCharMask[Sym(s)] = FEscCount;
        FNumMasked = n;
        FFoundState = 0;
    }

    void Update1(uint32_t ctx, uint32_t p) {
        FFoundState = p;
        SetFreq(p, Freq(p) + 4);
        SetSummFreq(ctx, SummFreq(ctx) + 4);
        if (Freq(p) > Freq(p - kStateSize)) {
            SwapStates(p, p - kStateSize);
            FFoundState = p -= kStateSize;
            if (Freq(p) > kMaxFreq) Rescale(ctx);
        }
    }

    // A context of one symbol: its probability comes from an adaptive table.
    template <class C>
    void BinSymbol(C& c, uint32_t ctx) {
        const uint32_t rs = OneState(ctx);
        const uint32_t suffix = Suffix(ctx);
        const uint32_t suffixStats = suffix != 0 ? NumStats(suffix) : 1;
        uint16_t& bs = FBinSumm[std::clamp<uint32_t>(Freq(rs), 1, 128) - 1]
                               [FPrevSuccess + kTables.NumStatsToBinary[std::min<uint32_t>(suffixStats, 256) - 1] +
                                FHiBitsFlag + 2u * kTables.HighBitsFlag[Sym(rs)] + (FRunLength < 0 ? 0x20u : 0u)];
        c.SetShift(kTotalBits);
        if (c.Is(Sym(rs), bs)) {
            c.Code(0, bs);
            FFoundState = rs;
            SetFreq(rs, Freq(rs) + (Freq(rs) < 128));
            bs = static_cast<uint16_t>(bs + kInterval - Mean(bs));
            FPrevSuccess = 1;
            ++FRunLength;
        } else {
            c.Code(bs, kBinScale);
            bs = static_cast<uint16_t>(bs - Mean(bs));
            FInitEsc = kExpEscape[bs >> 10];
            FNumMasked = 1;
            FCharMask[Sym(rs)] = FEscCount;
            FPrevSuccess = 0;
            FFoundState = 0;
        }
    }
    static uint32_t Mean(uint32_t summ) { return (summ + (1u << (kPeriodBits - 2))) >> kPeriodBits; }

    // A context below one that escaped: the symbols seen above are masked, and the escape count
    // comes from secondary estimation.
    template <class C>
    void Symbol2(C& c, uint32_t ctx) {
        const uint32_t n = std::min<uint32_t>(NumStats(ctx), 256);
        uint32_t left[256];
        uint32_t count = 0, total = 0;
        for (uint32_t s = Stats(ctx), i = 0; i < n; ++i, s += kStateSize)
            if (FCharMask[Sym(s)] != FEscCount) {
                left[count++] = s;
                total += Freq(s);
            }
        if (count == 0) { // nothing new here (not with a sound model): go on below
            FNumMasked = n;
            return;
        }
        TSEEContext* see = &FDummySEE;
        uint32_t escape = 1;
        if (n != 256) {
            const uint32_t suffix = Suffix(ctx);
            const int suffixExtra = suffix != 0 ? int(NumStats(suffix)) - int(n) : 0;
            see = &FSEE[kTables.NumStatsToSEE[count - 1]]
                       [(int(count) < suffixExtra) + 2 * (SummFreq(ctx) < 11 * n) + 4 * (FNumMasked > count) +
                        FHiBitsFlag];
            escape = see->Mean();
        }
        if (total + escape > kMaxScale) escape = total < kMaxScale ? kMaxScale - total : 1;
        if (total + escape > kMaxScale) { // never with frequencies of at most 124
            FFoundState = left[0];
            Rescale(ctx);
            FFoundState = 0;
            return Symbol2(c, ctx);
        }
        const uint32_t scale = total + escape;
        c.SetScale(scale);
        uint32_t low = 0;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t s = left[k];
            const uint32_t high = low + Freq(s);
            if (c.Is(Sym(s), high)) {
                c.Code(low, high);
                see->Update();
                Update2(ctx, s);
                return;
            }
            low = high;
        }
        c.Code(total, scale);
        see->Summ = static_cast<uint16_t>(see->Summ + scale);
        for (uint32_t k = 0; k < count; ++k) FCharMask[Sym(left[k])] = FEscCount;
        FNumMasked = n;
    }

    void Update2(uint32_t ctx, uint32_t p) {
        FFoundState = p;
        SetFreq(p, Freq(p) + 4);
        SetSummFreq(ctx, SummFreq(ctx) + 4);
        if (Freq(p) > kMaxFreq) Rescale(ctx);
        ++FEscCount;
        FRunLength = FInitRL;
    }

    // Halves the frequencies of a context (the found state first, kept in front), drops symbols
    // that reach 0 and shrinks the state array; a context left with one symbol becomes binary.
    void Rescale(uint32_t ctx) {
        const uint32_t stats = Stats(ctx);
        const uint32_t oldNs = NumStats(ctx);
        for (uint32_t p = FFoundState; p != stats; p -= kStateSize) SwapStates(p, p - kStateSize);
        SetFreq(stats, Freq(stats) + 4);
        SetSummFreq(ctx, SummFreq(ctx) + 4);
        int escFreq = int(SummFreq(ctx)) - int(Freq(stats));
        const uint32_t adder = FOrderFall != 0;
        SetFreq(stats, (Freq(stats) + adder) >> 1);
        uint32_t sum = Freq(stats);
        uint32_t p = stats;
        for (uint32_t i = 1; i < oldNs; ++i) {
            p += kStateSize;
            escFreq -= int(Freq(p));
            SetFreq(p, (Freq(p) + adder) >> 1);
            sum += Freq(p);
            if (Freq(p) > Freq(p - kStateSize)) { // keep the order: move it up
                const TState moving = LoadState(p);
                uint32_t q = p;
                do {
                    std::memmove(B + q, B + q - kStateSize, kStateSize);
                    q -= kStateSize;
                } while (q != stats && moving.Freq > Freq(q - kStateSize));
                StoreState(q, moving);
            }
        }
        uint32_t newNs = oldNs;
        if (Freq(p) == 0) { // the symbols that fell to 0 are last: drop them
            uint32_t removed = 0;
            do {
                ++removed;
                p -= kStateSize;
            } while (Freq(p) == 0);
            escFreq += int(removed);
            newNs = oldNs - removed;
            SetNumStats(ctx, newNs);
            if (newNs == 1) {
                TState one = LoadState(stats);
                do {
                    one.Freq = static_cast<uint8_t>(one.Freq - (one.Freq >> 1));
                    escFreq >>= 1;
                } while (escFreq > 1);
                A.FreeUnits(stats, (oldNs + 1) >> 1);
                StoreState(OneState(ctx), one);
                FFoundState = OneState(ctx);
                return;
            }
        }
        escFreq -= escFreq >> 1;
        SetSummFreq(ctx, sum + uint32_t(escFreq));
        const uint32_t n0 = (oldNs + 1) >> 1, n1 = (newNs + 1) >> 1;
        if (n0 != n1) SetStats(ctx, A.ShrinkUnits(stats, n0, n1));
        FFoundState = Stats(ctx);
    }

    // --- growing the model ---

    // Builds the contexts one order above those the found symbol was seen in, down to the first
    // whose successor is already a real context, and returns the highest; 0 when memory runs out.
    // `skip`: the found state's own context is at the maximum order and gets no successor above it.
    // `p1`: the found symbol's state in the suffix of the current context, when known.
    uint32_t CreateSuccessors(bool skip, uint32_t p1) {
        uint32_t pc = FMinContext;
        const uint32_t upBranch = Succ(FFoundState);
        const uint8_t symbol = Sym(FFoundState);
        uint32_t chain[kMaxChain];
        int n = 0;
        if (!skip) {
            chain[n++] = FFoundState;
            if (Suffix(pc) == 0) return BuildChain(pc, upBranch, chain, n);
        }
        uint32_t p = p1;
        if (p != 0) pc = Suffix(pc);
        for (;;) {
            if (p == 0) {
                pc = Suffix(pc);
                if (pc == 0) return 0;
                if (NumStats(pc) != 1) {
                    p = FindState(pc, symbol);
                    if (p == 0) return 0;
                } else {
                    p = OneState(pc);
                }
            }
            if (Succ(p) != upBranch) {
                pc = Succ(p);
                break;
            }
            if (n == kMaxChain) return 0;
            chain[n++] = p;
            p = 0;
            if (Suffix(pc) == 0) break;
        }
        return BuildChain(pc, upBranch, chain, n);
    }

    // Gives each state of the chain (highest order last) a new binary context above pc.
    uint32_t BuildChain(uint32_t pc, uint32_t upBranch, const uint32_t* chain, int n) {
        if (pc <= A.Text) return 0; // a real context is due here
        if (n == 0) return pc;
        TState one{B[upBranch], 0, upBranch + 1};
        if (NumStats(pc) != 1) {
            const uint32_t q = FindState(pc, one.Symbol);
            if (q == 0) return 0;
            const int cf = int(Freq(q)) - 1;
            const int s0 = std::max(1, int(SummFreq(pc)) - int(NumStats(pc)) - cf);
            one.Freq = static_cast<uint8_t>(1 + (2 * cf <= s0 ? (5 * cf > s0) : (2 * cf + 3 * s0 - 1) / (2 * s0)));
        } else {
            one.Freq = static_cast<uint8_t>(Freq(OneState(pc)));
        }
        do {
            const uint32_t c1 = A.AllocContext();
            if (c1 == 0) return 0;
            SetNumStats(c1, 1);
            StoreState(OneState(c1), one);
            SetSuffix(c1, pc);
            pc = c1;
            SetSucc(chain[--n], pc);
        } while (n != 0);
        return pc;
    }

    // Information inheritance: the found symbol's suffix state gains a little, and every context
    // that escaped gets the symbol with a frequency estimated from the context where it was found.
    void UpdateModel() {
        const TState fs = LoadState(FFoundState);
        uint32_t p = 0;
        if (fs.Freq < kMaxFreq / 4 && Suffix(FMinContext) != 0) {
            const uint32_t pc = Suffix(FMinContext);
            if (NumStats(pc) != 1) {
                p = FindState(pc, fs.Symbol);
                if (p == 0) return RestartModel();
                if (p != Stats(pc) && Freq(p) >= Freq(p - kStateSize)) {
                    SwapStates(p, p - kStateSize);
                    p -= kStateSize;
                }
                if (Freq(p) < kMaxFreq - 9) {
                    SetFreq(p, Freq(p) + 2);
                    SetSummFreq(pc, SummFreq(pc) + 2);
                }
            } else {
                p = OneState(pc);
                if (Sym(p) != fs.Symbol) return RestartModel();
                SetFreq(p, Freq(p) + (Freq(p) < 32));
            }
        }
        if (FOrderFall == 0) {
            const uint32_t next = CreateSuccessors(true, p);
            if (next == 0) return RestartModel();
            SetSucc(FFoundState, next);
            FMinContext = FMaxContext = next;
            return;
        }
        B[A.Text++] = fs.Symbol;
        uint32_t successor = A.Text;
        if (A.Text >= A.UnitsStart) return RestartModel();
        uint32_t next = fs.Successor;
        if (next != 0) {
            if (next <= A.Text) {
                next = CreateSuccessors(false, p);
                if (next == 0) return RestartModel();
            }
            if (--FOrderFall == 0) {
                successor = next;
                A.Text -= FMaxContext != FMinContext;
            }
        } else {
            SetSucc(FFoundState, successor);
            next = FMinContext;
        }
        const uint32_t ns = NumStats(FMinContext);
        const int s0 = FMaxContext != FMinContext ? int(SummFreq(FMinContext)) - int(ns) - (int(fs.Freq) - 1) : 0;
        for (uint32_t pc = FMaxContext; pc != FMinContext; pc = Suffix(pc)) {
            if (pc == 0) return RestartModel();
            const uint32_t ns1 = NumStats(pc);
            if (ns1 >= 256) return RestartModel(); // it lacks the symbol, so it has fewer
            if (ns1 != 1) {
                if ((ns1 & 1) == 0) {
                    const uint32_t grown = A.ExpandUnits(Stats(pc), ns1 >> 1);
                    if (grown == 0) return RestartModel();
                    SetStats(pc, grown);
                }
                uint32_t summ = SummFreq(pc);
                summ += (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (summ <= 8 * ns1));
                SetSummFreq(pc, summ);
            } else {
                const uint32_t stats = A.AllocUnits(1);
                if (stats == 0) return RestartModel();
                TState one = LoadState(OneState(pc));
                one.Freq = static_cast<uint8_t>(one.Freq < kMaxFreq / 4 - 1 ? one.Freq * 2 : kMaxFreq - 4);
                StoreState(stats, one);
                SetStats(pc, stats);
                SetSummFreq(pc, one.Freq + FInitEsc + (ns > 3));
            }
            const int summ = int(SummFreq(pc));
            int cf = 2 * int(fs.Freq) * (summ + 6);
            const int sf = s0 + summ;
            if (cf < 6 * sf) {
                cf = 1 + (cf > sf) + (cf >= 4 * sf);
                SetSummFreq(pc, uint32_t(summ + 3));
            } else {
                cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
                SetSummFreq(pc, uint32_t(summ + cf));
            }
            StoreState(Stats(pc) + ns1 * kStateSize, {fs.Symbol, static_cast<uint8_t>(cf), successor});
            SetNumStats(pc, ns1 + 1);
        }
        FMaxContext = FMinContext = next;
    }

    TPPMSubAllocator& A;
    uint8_t* B;
    const int FMaxOrder;
    uint32_t FMinContext = 0, FMaxContext = 0, FFoundState = 0;
    int FOrderFall = 0, FRunLength = 0, FInitRL = 0;
    uint32_t FInitEsc = 0, FNumMasked = 0, FPrevSuccess = 0, FHiBitsFlag = 0;
    uint8_t FEscCount = 1;
    uint8_t FCharMask[256] = {};
    uint16_t FBinSumm[128][64] = {};
    TSEEContext FSEE[25][16];
    TSEEContext FDummySEE;
};

} // namespace model

int64_t PPMEncodeStream(TPPMSubAllocator& memory, int maxOrder, const uint8_t* in, int64_t inSize, uint8_t* out,
                        int64_t outCapacity) {
    auto m = std::make_unique<model::TModel>(memory, maxOrder);
    model::TEncoder e(out, outCapacity);
    for (int64_t i = 0;; ++i) {
        e.Target = i < inSize ? in[i] : -1;
        if (!m->CodeSymbol(e)) break;
        if (e.Failed) return -1;
        m->Advance();
        e.Normalize();
    }
    if (e.Failed) return -1;
    e.Flush();
    return e.Failed ? -1 : e.Size();
}

struct TPPMStreamDecoder::TImpl {
    TImpl(TPPMSubAllocator& memory, int maxOrder, const uint8_t* in, int64_t inSize)
        : Model(memory, maxOrder), Decoder(in, inSize) {}
    model::TModel Model;
    model::TDecoder Decoder;
};

TPPMStreamDecoder::TPPMStreamDecoder(TPPMSubAllocator& memory, int maxOrder, const uint8_t* in, int64_t inSize)
    : FImpl(std::make_unique<TImpl>(memory, maxOrder, in, inSize)) {}

TPPMStreamDecoder::~TPPMStreamDecoder() = default;

int64_t TPPMStreamDecoder::Decode(uint8_t* out, int64_t room) {
    model::TModel& m = FImpl->Model;
    model::TDecoder& d = FImpl->Decoder;
    int64_t n = 0;
    while (n < room && !FEnded) {
        if (d.Failed) return -1;
        if (!m.CodeSymbol(d)) {
            if (d.Failed || !d.AllRead()) return -1;
            FEnded = true;
            break;
        }
        if (d.Failed) return -1;
        out[n++] = m.FoundSymbol();
        m.Advance();
        d.Normalize();
    }
    return n;
}

} // namespace brimlow::ppm
