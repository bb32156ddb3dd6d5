#include "engine/xls/xls_function_table.h"

#include <cstddef>

namespace quillet::engine::formats {

namespace {

struct Entry {
  uint16_t number;
  const char16_t* name;
  int8_t arguments;
};

constexpr int8_t kVar = -1;

// Sorted by number.
constexpr Entry kFunctions[] = {
    {0, u"COUNT", kVar}, {1, u"IF", kVar}, {2, u"ISNA", 1}, {3, u"ISERROR", 1},
    {4, u"SUM", kVar}, {5, u"AVERAGE", kVar}, {6, u"MIN", kVar}, {7, u"MAX", kVar},
    {8, u"ROW", kVar}, {9, u"COLUMN", kVar}, {10, u"NA", 0}, {11, u"NPV", kVar},
    {12, u"STDEV", kVar}, {13, u"DOLLAR", kVar}, {14, u"FIXED", kVar}, {15, u"SIN", 1},
    {16, u"COS", 1}, {17, u"TAN", 1}, {18, u"ATAN", 1}, {19, u"PI", 0}, {20, u"SQRT", 1},
    {21, u"EXP", 1}, {22, u"LN", 1}, {23, u"LOG10", 1}, {24, u"ABS", 1}, {25, u"INT", 1},
    {26, u"SIGN", 1}, {27, u"ROUND", 2}, {28, u"LOOKUP", kVar}, {29, u"INDEX", kVar},
    {30, u"REPT", 2}, {31, u"MID", 3}, {32, u"LEN", 1}, {33, u"VALUE", 1}, {34, u"TRUE", 0},
    {35, u"FALSE", 0}, {36, u"AND", kVar}, {37, u"OR", kVar}, {38, u"NOT", 1},
    {39, u"MOD", 2}, {40, u"DCOUNT", 3}, {41, u"DSUM", 3}, {42, u"DAVERAGE", 3},
    {43, u"DMIN", 3}, {44, u"DMAX", 3}, {45, u"DSTDEV", 3}, {46, u"VAR", kVar},
    {47, u"DVAR", 3}, {48, u"TEXT", 2}, {49, u"LINEST", kVar}, {50, u"TREND", kVar},
    {51, u"LOGEST", kVar}, {52, u"GROWTH", kVar}, {56, u"PV", kVar}, {57, u"FV", kVar},
    {58, u"NPER", kVar}, {59, u"PMT", kVar}, {60, u"RATE", kVar}, {61, u"MIRR", 3},
    {62, u"IRR", kVar}, {63, u"RAND", 0}, {64, u"MATCH", kVar}, {65, u"DATE", 3},
    {66, u"TIME", 3}, {67, u"DAY", 1}, {68, u"MONTH", 1}, {69, u"YEAR", 1},
    {70, u"WEEKDAY", kVar}, {71, u"HOUR", 1}, {72, u"MINUTE", 1}, {73, u"SECOND", 1},
    {74, u"NOW", 0}, {75, u"AREAS", 1}, {76, u"ROWS", 1}, {77, u"COLUMNS", 1},
    {78, u"OFFSET", kVar}, {82, u"SEARCH", kVar}, {83, u"TRANSPOSE", 1}, {86, u"TYPE", 1},
    {97, u"ATAN2", 2}, {98, u"ASIN", 1}, {99, u"ACOS", 1}, {100, u"CHOOSE", kVar},
    {101, u"HLOOKUP", kVar}, {102, u"VLOOKUP", kVar}, {105, u"ISREF", 1}, {109, u"LOG", kVar},
    {111, u"CHAR", 1}, {112, u"LOWER", 1}, {113, u"UPPER", 1}, {114, u"PROPER", 1},
    {115, u"LEFT", kVar}, {116, u"RIGHT", kVar}, {117, u"EXACT", 2}, {118, u"TRIM", 1},
    {119, u"REPLACE", 4}, {120, u"SUBSTITUTE", kVar}, {121, u"CODE", 1}, {124, u"FIND", kVar},
    {125, u"CELL", kVar}, {126, u"ISERR", 1}, {127, u"ISTEXT", 1}, {128, u"ISNUMBER", 1},
    {129, u"ISBLANK", 1}, {130, u"T", 1}, {131, u"N", 1}, {140, u"DATEVALUE", 1},
    {141, u"TIMEVALUE", 1}, {142, u"SLN", 3}, {143, u"SYD", 4}, {144, u"DDB", kVar},
    {148, u"INDIRECT", kVar}, {162, u"CLEAN", 1}, {163, u"MDETERM", 1}, {164, u"MINVERSE", 1},
    {165, u"MMULT", 2}, {167, u"IPMT", kVar}, {168, u"PPMT", kVar}, {169, u"COUNTA", kVar},
    {183, u"PRODUCT", kVar}, {184, u"FACT", 1}, {189, u"DPRODUCT", 3}, {190, u"ISNONTEXT", 1},
    {193, u"STDEVP", kVar}, {194, u"VARP", kVar}, {195, u"DSTDEVP", 3}, {196, u"DVARP", 3},
    {197, u"TRUNC", kVar}, {198, u"ISLOGICAL", 1}, {199, u"DCOUNTA", 3},
    {205, u"FINDB", kVar}, {206, u"SEARCHB", kVar}, {207, u"REPLACEB", 4}, {208, u"LEFTB", kVar},
    {209, u"RIGHTB", kVar}, {210, u"MIDB", 3}, {211, u"LENB", 1}, {212, u"ROUNDUP", 2},
    {213, u"ROUNDDOWN", 2}, {214, u"ASC", 1}, {215, u"DBCS", 1}, {216, u"RANK", kVar},
    {219, u"ADDRESS", kVar}, {220, u"DAYS360", kVar}, {221, u"TODAY", 0}, {222, u"VDB", kVar},
    {227, u"MEDIAN", kVar}, {228, u"SUMPRODUCT", kVar}, {229, u"SINH", 1}, {230, u"COSH", 1},
    {231, u"TANH", 1}, {232, u"ASINH", 1}, {233, u"ACOSH", 1}, {234, u"ATANH", 1},
    {235, u"DGET", 3}, {244, u"INFO", 1}, {247, u"DB", kVar}, {252, u"FREQUENCY", 2},
    {261, u"ERROR.TYPE", 1}, {269, u"AVEDEV", kVar}, {270, u"BETADIST", kVar},
    {271, u"GAMMALN", 1}, {272, u"BETAINV", kVar}, {273, u"BINOMDIST", 4}, {274, u"CHIDIST", 2},
    {275, u"CHIINV", 2}, {276, u"COMBIN", 2}, {277, u"CONFIDENCE", 3}, {278, u"CRITBINOM", 3},
    {279, u"EVEN", 1}, {280, u"EXPONDIST", 3}, {281, u"FDIST", 3}, {282, u"FINV", 3},
    {283, u"FISHER", 1}, {284, u"FISHERINV", 1}, {285, u"FLOOR", 2}, {286, u"GAMMADIST", 4},
    {287, u"GAMMAINV", 3}, {288, u"CEILING", 2}, {289, u"HYPGEOMDIST", 4},
    {290, u"LOGNORMDIST", 3}, {291, u"LOGINV", 3}, {292, u"NEGBINOMDIST", 3},
    {293, u"NORMDIST", 4}, {294, u"NORMSDIST", 1}, {295, u"NORMINV", 3}, {296, u"NORMSINV", 1},
    {297, u"STANDARDIZE", 3}, {298, u"ODD", 1}, {299, u"PERMUT", 2}, {300, u"POISSON", 3},
    {301, u"TDIST", 3}, {302, u"WEIBULL", 4}, {303, u"SUMXMY2", 2}, {304, u"SUMX2MY2", 2},
    {305, u"SUMX2PY2", 2}, {306, u"CHITEST", 2}, {307, u"CORREL", 2}, {308, u"COVAR", 2},
    {309, u"FORECAST", 3}, {310, u"FTEST", 2}, {311, u"INTERCEPT", 2}, {312, u"PEARSON", 2},
    {313, u"RSQ", 2}, {314, u"STEYX", 2}, {315, u"SLOPE", 2}, {316, u"TTEST", 4},
    {317, u"PROB", kVar}, {318, u"DEVSQ", kVar}, {319, u"GEOMEAN", kVar},
    {320, u"HARMEAN", kVar}, {321, u"SUMSQ", kVar}, {322, u"KURT", kVar}, {323, u"SKEW", kVar},
    {324, u"ZTEST", kVar}, {325, u"LARGE", 2}, {326, u"SMALL", 2}, {327, u"QUARTILE", 2},
    {328, u"PERCENTILE", 2}, {329, u"PERCENTRANK", kVar}, {330, u"MODE", kVar},
    {331, u"TRIMMEAN", 2}, {332, u"TINV", 2}, {336, u"CONCATENATE", kVar}, {337, u"POWER", 2},
    {342, u"RADIANS", 1}, {343, u"DEGREES", 1}, {344, u"SUBTOTAL", kVar}, {345, u"SUMIF", kVar},
    {346, u"COUNTIF", 2}, {347, u"COUNTBLANK", 1}, {350, u"ISPMT", 4}, {351, u"DATEDIF", 3},
    {354, u"ROMAN", kVar}, {358, u"GETPIVOTDATA", kVar}, {359, u"HYPERLINK", kVar},
    {360, u"PHONETIC", 1}, {361, u"AVERAGEA", kVar}, {362, u"MAXA", kVar}, {363, u"MINA", kVar},
    {364, u"STDEVPA", kVar}, {365, u"VARPA", kVar}, {366, u"STDEVA", kVar}, {367, u"VARA", kVar},
};

}  // namespace

XlsFunction XlsFunctionOf(uint16_t number) {
  size_t low = 0, high = sizeof kFunctions / sizeof *kFunctions;
  while (low < high) {
    size_t mid = (low + high) / 2;
    if (kFunctions[mid].number < number) low = mid + 1;
    else high = mid;
  }
  if (low < sizeof kFunctions / sizeof *kFunctions && kFunctions[low].number == number)
    return XlsFunction{kFunctions[low].name, kFunctions[low].arguments};
  return XlsFunction{nullptr, -1};
}

}  // namespace quillet::engine::formats
