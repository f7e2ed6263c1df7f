/*
 * Decides which type two operands of different types are brought to, with separate answers for
 * operations and for comparisons. Base types are looked up in a constant table; advanced types are
 * reduced to base types, looked up there, and mapped back. A pair that does not combine yields
 * bftUnknown from the base lookup, which callers must test for.
 */
#include "dbengine/storage/ABSConvert.h"

namespace brimlow {

namespace {

using B = TABSBaseFieldType;

// One cell: the common type for operations and for comparisons.
struct Cell {
    // The two differ where text meets a date or time: Ch | Dt keeps text for an operation but
    // compares as dates.
    B Op, Cmp;
    constexpr Cell(B t) : Op(t), Cmp(t) {}
    constexpr Cell(B op, B cmp) : Op(op), Cmp(cmp) {}
};
// "A | B" is a cell with A for operations and B for comparisons.
constexpr Cell operator|(Cell op, Cell cmp) { return Cell(op.Op, cmp.Op); }

// Short names keep the table readable; each sets Op and Cmp to the same type. Case matters: Dt is
// a date, DT a date with time.
constexpr Cell No = B::bftUnknown, Ch = B::bftChar, WCh = B::bftWideChar, VC = B::bftVarchar,
               WVC = B::bftWideVarchar, I8 = B::bftSignedInt8, I16 = B::bftSignedInt16, I32 = B::bftSignedInt32,
               I64 = B::bftSignedInt64, U8 = B::bftUnsignedInt8, U16 = B::bftUnsignedInt16,
               U32 = B::bftUnsignedInt32, Sg = B::bftSingle, Db = B::bftDouble, Ex = B::bftExtended,
               Dt = B::bftDate, Tm = B::bftTime, DT = B::bftDateTime, Bl = B::bftBlob, Cl = B::bftClob,
               WCl = B::bftWideClob, Lg = B::bftLogical, Cu = B::bftCurrency;

// Rows: the left operand; columns: the right one, both in ordinal order from bftChar (1) to
// bftCurrency (22). The other types (unknown, bytes, BFile) combine with nothing.
constexpr Cell kCommonType[22][22] = {
    /*  Ch */ {Ch, WCh, VC, WVC, Ch, Ch, Ch, Ch, Ch, Ch, Ch, Ch, Ch, Ch, Ch | Dt, Ch | Tm, Ch | DT, No, Ch, WCh, Ch, Ch},
    /* WCh */ {WCh, WCh, WCh, WVC, WCh, WCh, WCh, WCh, WCh, WCh, WCh, WCh, WCh, WCh, WCh | Dt, WCh | Tm, WCh | DT, No, WCh, WCh, WCh, WCh},
    /*  VC */ {VC, WCh, VC, WVC, VC, VC, VC, VC, VC, VC, VC, VC, VC, VC, VC | Dt, VC | Tm, VC | DT, No, VC, WVC, VC, VC},
    /* WVC */ {WVC, WVC, WVC, WVC, WVC, WVC, WVC, WVC, WVC, WVC, WVC, WVC, WVC, WVC, WVC | Dt, WVC | Tm, WVC | DT, No, WVC, WVC, WVC, WVC},
    /*  I8 */ {Ch, WCh, VC, WVC, I8, I16, I32, I64, I16, U16, U32, Sg, Db, Ex, Dt, Tm, DT, No, No, No, I8, Cu},
    /* I16 */ {Ch, WCh, VC, WVC, I16, I16, I32, I64, I16, U16, U32, Sg, Db, Ex, Dt, Tm, DT, No, No, No, I16, Cu},
    /* I32 */ {Ch, WCh, VC, WVC, I32, I32, I32, I64, I32, I32, I64, Sg, Db, Ex, Dt, Tm, DT, No, No, No, I32, Cu},
    /* I64 */ {Ch, WCh, VC, WVC, I64, I64, I64, I64, I64, I64, I64, Sg, Db, Ex, Dt, Tm, DT, No, No, No, I64, Cu},
    /*  U8 */ {Ch, WCh, VC, WVC, I16, I16, I32, I64, U8, U16, U32, Sg, Db, Ex, Dt, Tm, DT, No, No, No, U8, Cu},
    /* U16 */ {Ch, WCh, VC, WVC, I32, I32, I32, I64, U16, U16, U32, Sg, Db, Ex, Dt, Tm, DT, No, No, No, U16, Cu},
    /* U32 */ {Ch, WCh, VC, WVC, I64, I64, I64, I64, U32, U32, U32, Sg, Db, Ex, Dt, Tm, DT, No, No, No, U32, Cu},
    /*  Sg */ {Ch, WCh, VC, WVC, Sg, Sg, Sg, Sg, Sg, Sg, Sg, Sg, Db, Ex, Dt, Tm, DT, No, No, No, Sg, Cu},
    /*  Db */ {Ch, WCh, VC, WVC, Db, Db, Db, Db, Db, Db, Db, Db, Db, Ex, Dt, Tm, DT, No, No, No, Db, Cu},
    /*  Ex */ {Ch, WCh, VC, WVC, Ex, Ex, Ex, Ex, Ex, Ex, Ex, Ex, Ex, Ex, Dt, Tm, DT, No, No, No, Ex, Cu},
    /*  Dt */ {Ch | Dt, WCh | Dt, VC | Dt, WVC | Dt, Dt, Dt, Dt, Dt, Dt, Dt, Dt, Dt, Dt, Dt, Dt, DT, DT, No, No, No, No, No},
    /*  Tm */ {Ch | Tm, WCh | Tm, VC | Tm, WVC | Tm, Tm, Tm, Tm, Tm, Tm, Tm, Tm, Tm, Tm, Tm, DT, Tm, DT, No, No, No, No, No},
    /*  DT */ {Ch | DT, WCh | DT, VC | DT, WVC | DT, DT, DT, DT, DT, DT, DT, DT, DT, DT, DT, DT, DT, DT, No, No, No, No, No},
    /*  Bl */ {No, No, No, No, No, No, No, No, No, No, No, No, No, No, No, No, No, No, No, No, No, No},
    /*  Cl */ {Ch, WCh, VC, WVC, No, No, No, No, No, No, No, No, No, No, No, No, No, No, Ch, WCh, No, No},
    /* WCl */ {WCh, WCh, WVC, WVC, No, No, No, No, No, No, No, No, No, No, No, No, No, No, WCh, WCh, No, No},
    /*  Lg */ {Ch, WCh, VC, WVC, I8, I16, I32, I64, U8, U16, U32, Sg, Db, Ex, No, No, No, No, No, No, Lg, No},
    /*  Cu */ {Ch, WCh, VC, WVC, Cu, Cu, Cu, Cu, Cu, Cu, Cu, Sg, Db, Ex, No, No, No, No, No, No, No, Cu},
};

} // namespace

// The table is not symmetric, so the operands must not be swapped: signed 16-bit with unsigned
// 16-bit gives unsigned 16-bit, but the other way round gives signed 32-bit. Likewise currency
// with single gives single, while single with currency gives currency.
TABSBaseFieldType ABSGetCommonBaseFieldType(TABSBaseFieldType left, TABSBaseFieldType right, bool forComparison) {
    const auto l = static_cast<int>(left), r = static_cast<int>(right);
    // The ordinals index the table directly after subtracting 1, so anything outside 1..22 must
    // leave here. A change to the order of the enum needs the same change to the rows and columns.
    if (l < 1 || l > 22 || r < 1 || r > 22) return B::bftUnknown;
    const Cell& c = kCommonType[l - 1][r - 1];
    return forComparison ? c.Cmp : c.Op;
}

TABSAdvancedFieldType ABSGetCommonAdvancedFieldType(TABSAdvancedFieldType left, TABSAdvancedFieldType right,
                                                    bool forComparison) {
    const B lb = ABSAdvancedToBaseFieldType(left), rb = ABSAdvancedToBaseFieldType(right);
    const B common = ABSGetCommonBaseFieldType(lb, rb, forComparison);
    // When the common base type is already that of an operand, its own advanced type is kept
    // instead of one derived from the base type. The left operand wins if both match. Only a type
    // that neither operand has, such as the date-time from a date and a time, is mapped back from
    // its base type.
    if (common == lb) return left;
    if (common == rb) return right;
    return ABSBaseToAdvancedFieldType(common);
}

} // namespace brimlow
