// The film-look filter as a host plug-in: its capabilities, its parameter set
// and the handling of parameter changes, and the render of one frame. The
// object holds nothing but the host's API manager (and, when its host hands
// it one, a cache of baked looks); the stocks live in the process-wide
// catalogue and every frame bakes its own look unless a cache holds it.
#pragma once

#include <cstdint>

#include "plugin/FxHostAPI.h"
#include "render/BakedLookCache.h"
#include "render/Look.h"
#include "render/PixelLoops.h"

namespace filmsim {

/// The filter's English display names, keyed by parameter key.
const FxStringTable& orynStrings();

/// The look parameters of the frame at `time`, read through `api`; a read that
/// fails takes the value of LookParams::fallbacks().
LookParams readLookParams(FxParameterRetrievalAPI& api, double time);

/// The input gamma a host's colour information stands for: 0 linear, 1 gamma
/// 1.8, every other value gamma 2.2.
InputGamma inputGammaOf(int32_t colorInfo);

/// The view of a host bitmap for the pixel loops, with the component order
/// given by `alphaFirst`.
BitmapView viewOf(const FxBitmap& bitmap, bool alphaFirst);

class FxOryn {
public:
    /// Keeps `apiManager` (not owned; it must outlive the object) and makes
    /// the catalogue if no object has made it yet.
    explicit FxOryn(FxAPIManager* apiManager);
    /// As above, and frames take their baked look from `looks` (not owned; it
    /// must outlive the object; null: every frame bakes its own), which any
    /// number of objects and threads may share. The output is the same.
    FxOryn(FxAPIManager* apiManager, BakedLookCache* looks);

    /// The capabilities the host asks about.
    FxProperties properties() const;
    /// The output depends on nothing but the input frame and the parameters.
    bool variesOverTime() const;
    /// The output has the input's size. False, writing nothing, when either
    /// pointer is null.
    bool getOutputWidth(uint32_t* width, uint32_t* height, const FxImageInfo& inputInfo,
                        const FxRenderInfo& renderInfo) const;
    /// Asks for software rendering; true. A null flag pointer is skipped.
    bool frameSetup(const FxRenderInfo& renderInfo, const FxImageInfo& inputInfo, bool* canDoHardware,
                    bool* canDoSoftware) const;
    /// Renders `input` into `output` with the parameters at the frame's time.
    /// False, leaving the output untouched, when the host gives no parameter
    /// retrieval, when the depth is neither 8 nor 32 or differs between the
    /// two bitmaps, or when a bitmap's memory does not fit its size.
    /// Safe to call from several threads at once.
    bool renderOutput(const FxBitmap& output, const FxBitmap& input, const FxRenderInfo& renderInfo) const;
    /// Nothing to release; true.
    bool frameCleanup() const;
    /// Declares the fourteen parameters. False, creating nothing, when the
    /// host gives no parameter creation.
    bool addParameters() const;
    /// Keeps each stock pop-up and its stock ID parameter in step and shows
    /// the printing parameters for a negative film only. Always true.
    bool parameterChanged(uint32_t parmId) const;

private:
    FxAPIManager* _apiManager;
    BakedLookCache* _looks = nullptr;
};

}  // namespace filmsim
