// The in-memory chart library of the tests; see fake_planimo.h.
#include "fake_planimo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "call_faults.h"
#include "dib_layout.h"
#include "small_lock.h"

namespace {

// Plays the chart library from memory: it opens one pretend chart, converts between pixels and
// degrees through functions a test can replace, and draws tiles from a pixel source. The library
// calls note themselves in a list, with their arguments, which the FakeChart functions hand to the
// test. Opening, both conversions and tiles share one countdown of failures. A tile needs an open
// chart, and the tile calls since the last open are held to the size of the chart's grid, so that
// a runaway loop in the caller ends early.
constexpr PlanimoChart FakeHandle = 0x51;

// The initial values here are not yet a working chart: the conversions and the pixel source stay
// empty until ResetLocked fills them in.
struct FakeState {
    CSmallLock lock;
    int openResult = 0;
    ChartInfo info{};
    FakeChart::ToGeo toGeo;
    FakeChart::ToPixel toPixel;
    FakeChart::PixelSource source;
    FakeChart::TileFilter filter;
    int tileBiHeight = 0;  // 0: the tile height
    // The size of the whole tile block, header included.
    std::size_t tileBlockBytes = DibHeaderBytes + PlanimoTileImageBytes;
    std::vector<FakeChart::Call> calls;
    FakeChart::TileEdit tileEdit;
    CCallFaults faults;
    int openCharts = 0;
    std::int64_t tileCallsOfChart = 0;  // since the chart's open
    int misuseCount = 0;
};

void ResetLocked(FakeState& state);

FakeState& State() {
    // Starts in the default state, so that a test that never calls Reset
    // still sees a working chart.
    static FakeState* state = [] {
        // Never deleted, so the ChartInfo address that an open gives out stays good until the
        // process ends. ResetLocked needs no lock here, because a static is initialised by one
        // thread while others wait.
        auto* fresh = new FakeState;
        ResetLocked(*fresh);
        return fresh;
    }();
    return *state;
}

// The caller holds the lock. Numbers are kept as doubles so that one list type fits both degrees
// and tile positions.
void Record(FakeState& state, const char* name, std::vector<double> args,
            const char* path = nullptr, bool injected = false) {
    state.calls.push_back(
        FakeChart::Call{name, std::move(args), path != nullptr ? path : "", injected});
}

// The tiles of the chart's grid, the most that a mosaic cut to the chart
// asks for.
std::int64_t TileBudget(const ChartInfo& info) {
    // With no usable tile size the budget is 0, so the first tile call on an open chart already
    // exceeds it; this also keeps the divisions below from dividing by zero.
    if (info.tileWidth < 1 || info.tileHeight < 1) return 0;
    // Rounds up, so a partly filled last column counts: the default 2000 x 1000 chart with 320 x
    // 240 tiles has 7 columns and 5 rows, a budget of 35. The sums are made in 64 bits so that a
    // huge chart size cannot overflow.
    const std::int64_t columns =
        (std::int64_t{info.pixelWidth} + info.tileWidth - 1) / info.tileWidth;
    const std::int64_t rows =
        (std::int64_t{info.pixelHeight} + info.tileHeight - 1) / info.tileHeight;
    return columns * rows;
}

// The caller holds the lock, except when the state is first made. The info is overwritten in
// place, so a pointer to it given out earlier shows the new values.
void ResetLocked(FakeState& state) {
    state.openResult = 0;
    state.info = ChartInfo{{0, 0}, 2000, 1000, 320, 240};
    // By default a pixel is a thousandth of a degree, with north up: chart pixel (200, 100) lies
    // at latitude 49.9, longitude 10.2.
    state.toGeo = [](double x, double y, double& latitude, double& longitude) {
        latitude = 50.0 - y / 1000.0;
        longitude = 10.0 + x / 1000.0;
    };
    state.toPixel = [](double latitude, double longitude, double& x, double& y) {
        x = (longitude - 10.0) * 1000.0;
        y = (50.0 - latitude) * 1000.0;
    };
    state.source = FakeChart::PatternPixel;
    state.filter = nullptr;
    state.tileBiHeight = 0;
    state.tileBlockBytes = DibHeaderBytes + PlanimoTileImageBytes;
    state.calls.clear();
    state.tileEdit = nullptr;
    state.faults.Reset();
    state.openCharts = 0;
    state.tileCallsOfChart = 0;
    state.misuseCount = 0;
}

}  // namespace

namespace FakeChart {

void Reset() {
    FakeState& state = State();
    CSmallLockHolder guard(state.lock);
    ResetLocked(state);
}

void SetOpenResult(int result) {
    CSmallLockHolder guard(State().lock);
    State().openResult = result;
}

void SetChartSize(int pixelWidth, int pixelHeight) {
    CSmallLockHolder guard(State().lock);
    State().info.pixelWidth = pixelWidth;
    State().info.pixelHeight = pixelHeight;
}

void SetTileSize(int tileWidth, int tileHeight) {
    CSmallLockHolder guard(State().lock);
    State().info.tileWidth = tileWidth;
    State().info.tileHeight = tileHeight;
}

void SetConversions(ToGeo toGeo, ToPixel toPixel) {
    CSmallLockHolder guard(State().lock);
    State().toGeo = std::move(toGeo);
    State().toPixel = std::move(toPixel);
}

// Takes no lock itself, since SetConversions does. Both steps are divisors on the way back to
// pixels and so must not be zero; a positive degreesPerPixelY makes latitude fall as y grows.
void SetLinearConversions(double north, double west, double degreesPerPixelX,
                          double degreesPerPixelY) {
    SetConversions(
        [=](double x, double y, double& latitude, double& longitude) {
            latitude = north - y * degreesPerPixelY;
            longitude = west + x * degreesPerPixelX;
        },
        [=](double latitude, double longitude, double& x, double& y) {
            x = (longitude - west) / degreesPerPixelX;
            y = (north - latitude) / degreesPerPixelY;
        });
}

void SetPixelSource(PixelSource source) {
    CSmallLockHolder guard(State().lock);
    State().source = std::move(source);
}

void SetTileFilter(TileFilter filter) {
    CSmallLockHolder guard(State().lock);
    State().filter = std::move(filter);
}

// A biHeight of 0 goes back to the tile height. The two values are independent, so a test can make
// a header that promises more rows than the block holds.
void SetTileBlockShape(int biHeight, std::size_t blockBytes) {
    CSmallLockHolder guard(State().lock);
    State().tileBiHeight = biHeight;
    State().tileBlockBytes = blockBytes;
}

void SetTileEdit(TileEdit edit) {
    CSmallLockHolder guard(State().lock);
    State().tileEdit = std::move(edit);
}

// The countdown covers PlanimoOpen, both conversions and PlanimoTile in the order made; set-up,
// the call after opening and closing are not counted. Armed with 1 before a chart is opened, it
// fails the open.
void FailCallNumber(int n) {
    CSmallLockHolder guard(State().lock);
    State().faults.FailNumber(n);
}

void FailCallsFrom(int n) {
    CSmallLockHolder guard(State().lock);
    State().faults.FailFrom(n);
}

int FallibleCallCount() {
    CSmallLockHolder guard(State().lock);
    return State().faults.Count();
}

int InjectedCount() {
    CSmallLockHolder guard(State().lock);
    return State().faults.Injected();
}

int OpenChartCount() {
    CSmallLockHolder guard(State().lock);
    return State().openCharts;
}

int MisuseCount() {
    CSmallLockHolder guard(State().lock);
    return State().misuseCount;
}

// The first two bytes are the low 8 bits of x and y, the third holds bits 8 to 11 of x below those
// of y. Pixel (1825, 905) gives 33, 137 and 55 (7 + 3 * 16). Values repeat only 4096 pixels apart.
// It takes no lock, so it can serve as the pixel source while a tile is being made.
Pixel PatternPixel(int x, int y) {
    return Pixel{static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(y & 0xFF),
                 static_cast<std::uint8_t>(((x >> 8) & 0x0F) | (((y >> 8) & 0x0F) << 4))};
}

std::vector<Call> Calls() {
    CSmallLockHolder guard(State().lock);
    return State().calls;
}

// Clears the list alone: the countdown, the open charts and the tile budget already used stay as
// they are.
void ForgetCalls() {
    CSmallLockHolder guard(State().lock);
    State().calls.clear();
}

std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const Call& call : Calls()) names.push_back(call.name);
    return names;
}

int CountCalls(const std::string& name) {
    const std::vector<std::string> names = CallNames();
    return static_cast<int>(std::count(names.begin(), names.end(), name));
}

// Refused and failed tile calls are included and repeats are kept, so a test can see a tile that
// was asked for twice.
std::vector<std::pair<int, int>> TileRequests() {
    std::vector<std::pair<int, int>> tiles;
    for (const Call& call : Calls()) {
        if (call.name == "Tile") {
            tiles.emplace_back(static_cast<int>(call.args[0]), static_cast<int>(call.args[1]));
        }
    }
    return tiles;
}

PlanimoChart Handle() { return FakeHandle; }

// Returned without the lock: the address is fixed, but what it points to changes with the setters
// and Reset.
const ChartInfo* Info() { return &State().info; }

}  // namespace FakeChart

extern "C" int PLANIMO_CALL PlanimoSetUp(int mode, int options) {
    FakeState& state = State();
    CSmallLockHolder guard(state.lock);
    Record(state, "SetUp", {double(mode), double(options)});
    return 0;
}

extern "C" int PLANIMO_CALL PlanimoOpen(const char* path, PlanimoChart* chart, ChartInfo** info, int mode) {
    FakeState& state = State();
    CSmallLockHolder guard(state.lock);
    // Asked before Record, because the entry says whether the failure was injected.
    const bool injected = state.faults.NextFails();
    Record(state, "Open", {double(mode)}, path, injected);
    if (injected) return 1;
    // Only a positive result refuses the chart. With zero or a negative one the handle and info
    // are filled in and the chart counts as open.
    if (state.openResult > 0) return state.openResult;
    *chart = FakeHandle;
    *info = &state.info;
    ++state.openCharts;
    state.tileCallsOfChart = 0;
    return state.openResult;
}

extern "C" int PLANIMO_CALL PlanimoAfterOpen(PlanimoChart chart, int options, int flag) {
    FakeState& state = State();
    CSmallLockHolder guard(state.lock);
    Record(state, "AfterOpen", {double(chart), double(options), double(flag)});
    return 0;
}

extern "C" int PLANIMO_CALL PlanimoGeoToPixel(ChartConversion* conversion, const ChartInfo* /*info*/,
                                 int flag) {
    FakeState& state = State();
    CSmallLockHolder guard(state.lock);
    const bool injected = state.faults.NextFails();
    Record(state, "GeoToPixel", {conversion->latitude, conversion->longitude, double(flag)},
           nullptr, injected);
    // A failed conversion returns 0 and leaves NaN in both results, so a caller that ignores the
    // return value cannot go on with plausible numbers.
    if (injected) {
        conversion->pixelX = conversion->pixelY = std::numeric_limits<double>::quiet_NaN();
        return 0;
    }
    // The test's function runs with the lock held and writes straight into the caller's structure.
    state.toPixel(conversion->latitude, conversion->longitude, conversion->pixelX,
                  conversion->pixelY);
    return 1;
}

extern "C" int PLANIMO_CALL PlanimoPixelToGeo(ChartConversion* conversion, const ChartInfo* /*info*/,
                                 int flag) {
    FakeState& state = State();
    CSmallLockHolder guard(state.lock);
    const bool injected = state.faults.NextFails();
    Record(state, "PixelToGeo", {conversion->pixelX, conversion->pixelY, double(flag)}, nullptr,
           injected);
    if (injected) {
        conversion->latitude = conversion->longitude = std::numeric_limits<double>::quiet_NaN();
        return 0;
    }
    state.toGeo(conversion->pixelX, conversion->pixelY, conversion->latitude,
                conversion->longitude);
    return 1;
}

extern "C" HGLOBAL PLANIMO_CALL PlanimoTile(PlanimoChart chart, int column, int row, int flag) {
    FakeState& state = State();
    CSmallLockHolder guard(state.lock);
    // A wrong handle or a closed chart is noted as misuse and listed, but uses up neither the tile
    // budget nor the countdown.
    if (chart != FakeHandle || state.openCharts == 0) {
        ++state.misuseCount;
        Record(state, "Tile", {double(column), double(row), double(flag), double(chart)});
        return nullptr;
    }
    // Counts every request, repeated and failing ones too. With the default chart the 36th call
    // since the open throws, and it is not added to the list.
    if (++state.tileCallsOfChart > TileBudget(state.info)) {
        // Thrown, not answered with null: the mosaic goes on past a tile it
        // cannot have, and would walk the whole runaway grid first.
        ++state.misuseCount;
        throw std::logic_error("fake chart: more tile calls than the chart has tiles");
    }
    const bool injected = state.faults.NextFails();
    Record(state, "Tile", {double(column), double(row), double(flag), double(chart)}, nullptr,
           injected);
    if (injected) return nullptr;
    // A tile held back by the filter is a missing tile, not an injected failure, so InjectedCount
    // does not grow.
    if (state.filter && !state.filter(column, row)) return nullptr;
    const int tileWidth = state.info.tileWidth;
    const int tileHeight = state.info.tileHeight;
    const int biHeight = state.tileBiHeight != 0 ? state.tileBiHeight : tileHeight;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, state.tileBlockBytes);
    // The memory layer's own test mode can make this allocation fail; the caller then sees just a
    // missing tile.
    if (block == nullptr) return nullptr;
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    // Fills the whole block first, so that row padding and bytes no pixel reaches hold a known
    // value rather than leftover memory.
    std::memset(bytes, 0xEE, state.tileBlockBytes);
    if (state.tileBlockBytes >= DibHeaderBytes) {
        DibHeader header = NewDibHeader(tileWidth, biHeight, 0);
        // A wrong size on purpose: the reader must not trust it.
        header.biSizeImage = 12345;
        WriteDibHeader(bytes, header);
    }
    // A height of zero or less would break the division below, and a block shorter than a header
    // has no room for pixels; such tiles keep the fill.
    if (biHeight > 0 && state.tileBlockBytes >= DibHeaderBytes) {
        // The image size is fixed, so a greater biHeight means shorter rows.
        const std::uint32_t stride = PlanimoTileImageBytes / static_cast<std::uint32_t>(biHeight);
        // Columns and rows count from 1: with 320 x 240 tiles, column 2 of row 1 starts at chart
        // pixel (320, 0).
        const int left = (column - 1) * tileWidth;
        const int top = (row - 1) * tileHeight;
        for (int ty = 0; ty < biHeight; ++ty) {
            const std::size_t rowStart = RowOffset(biHeight, stride, ty);
            // Stops at the last pixel that fits whole in the row: a stride of 960 takes tx up to
            // 319, as 3 * 319 + 3 = 960.
            for (int tx = 0; tx < tileWidth && 3 * static_cast<std::size_t>(tx) + 3 <= stride; ++tx) {
                const std::size_t at = rowStart + 3 * static_cast<std::size_t>(tx);
                // Keeps writes inside a block that a test made too short. It leaves this row only;
                // the other rows are still tried.
                if (at + 3 > state.tileBlockBytes) break;
                const FakeChart::Pixel pixel = state.source(left + tx, top + ty);
                bytes[at] = pixel[0];
                bytes[at + 1] = pixel[1];
                bytes[at + 2] = pixel[2];
            }
        }
    }
    // Runs last, so the test can alter the header and pixels just as the caller will get them.
    if (state.tileEdit) state.tileEdit(bytes, state.tileBlockBytes);
    GlobalUnlock(block);
    // Handed over unlocked, and the caller has to free it.
    return block;
}

extern "C" int PLANIMO_CALL PlanimoClose(PlanimoChart chart) {
    FakeState& state = State();
    CSmallLockHolder guard(state.lock);
    Record(state, "Close", {double(chart)});
    // Returns 0 for a wrong or repeated close as well, so only MisuseCount tells the test of it;
    // the open count never falls below zero.
    if (chart != FakeHandle || state.openCharts == 0) {
        ++state.misuseCount;
        return 0;
    }
    --state.openCharts;
    return 0;
}
