// Exports the frames of the alignment's reference cases with the edge maps our OpenCV code
// makes of them, for make_align_reference.py. Not a test: run it once when the cases change.
//
//   dump_align_edgemaps cases.bin
//
// Format (little-endian): int32 case count; per case int32 side, int32 seed, float64 dx, dy,
// then side x side uint16 of the moved frame, of the reference frame, and side x side float64
// of the moved frame's edge map and of the reference's (absolute values), row by row.
#include <cstdio>
#include <cstdint>

#include "plugins/Tessor/operations/AlignOperation.h"
#include "tests/tessor/AlignCases.h"

namespace {
bool writeMat(FILE* out, const cv::Mat& m)
{
    const cv::Mat c = m.isContinuous() ? m : m.clone();
    return fwrite(c.data, c.elemSize(), c.total(), out) == c.total();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    FILE* out = fopen(argv[1], "wb");
    if (!out)
        return 1;
    const std::vector<aligncases::Case> cases = aligncases::referenceCases();
    const int32_t count = int32_t(cases.size());
    bool ok = fwrite(&count, 4, 1, out) == 1;
    for (const aligncases::Case& c : cases) {
        Image reference;
        Image moved;
        aligncases::framesOf(c, reference, moved);
        const int32_t header[] = {c.side, int32_t(c.seed)};
        const double shift[] = {c.dx, c.dy};
        ok = ok && fwrite(header, 4, 2, out) == 2 && fwrite(shift, 8, 2, out) == 2;
        ok = ok && writeMat(out, moved.getMat()) && writeMat(out, reference.getMat());
        ok = ok && writeMat(out, cv::abs(AlignOperation::edgeMap(moved)))
             && writeMat(out, cv::abs(AlignOperation::edgeMap(reference)));
    }
    ok = fclose(out) == 0 && ok;
    return ok ? 0 : 1;
}
