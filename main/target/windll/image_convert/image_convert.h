#pragma once
// Pixel-format conversions between image descriptors. Each Convert overload
// writes the destination pixels its rule names and nothing else; the
// destination already has its buffer, sized by ConvertToNew.
#include <cstdint>

#include "main/target/windll/image/zqimage_impl.h"

namespace zqlib {

template <class P>
using ImgData = TZQImageData<P>;

// Runs the conversion matrix: fills dst (already made with src's size in
// pixels) from src, through temporaries where the matrix says so. Throws
// "Wrong format" for refused pairs.
void ConvertImage(CZQImageImplBase& dst, const CZQImageImplBase& src);

// Same-format copy of the common rows and columns.
template <class P>
void CopySamples(ImgData<P>& dst, const ImgData<P>& src);

// Plain formats.
void Convert(ImgData<PxBool8>& dst, const ImgData<PxGray>& src);
void Convert(ImgData<PxGray>& dst, const ImgData<PxBool8>& src);
void Convert(ImgData<PxRGB>& dst, const ImgData<PxBool8>& src);
void Convert(ImgData<PxGray>& dst, const ImgData<PxRGB>& src);
void Convert(ImgData<PxGray>& dst, const ImgData<PxYUV>& src);
void Convert(ImgData<PxRGB>& dst, const ImgData<PxGray>& src);
void Convert(ImgData<PxYUV>& dst, const ImgData<PxGray>& src);
void Convert(ImgData<PxYUV>& dst, const ImgData<PxRGB>& src);
void Convert(ImgData<PxRGB>& dst, const ImgData<PxYUV>& src);
void Convert(ImgData<PxYUYV>& dst, const ImgData<PxYUV>& src);
void Convert(ImgData<PxUYVY>& dst, const ImgData<PxYUV>& src);
void Convert(ImgData<PxYUV>& dst, const ImgData<PxYUYV>& src);
void Convert(ImgData<PxYUV>& dst, const ImgData<PxUYVY>& src);
void Convert(ImgData<PxUYVY>& dst, const ImgData<PxYUYV>& src);
void Convert(ImgData<PxYUYV>& dst, const ImgData<PxRGB>& src);
void Convert(ImgData<PxUYVY>& dst, const ImgData<PxRGB>& src);
void Convert(ImgData<PxYUYV>& dst, const ImgData<PxGray>& src);

// Bayer demosaicing.
void Convert(ImgData<PxRGB>& dst, const ImgData<PxRGBBayer>& src);
template <class T>
void Convert(ImgData<TTYUYV<T>>& dst, const ImgData<TTRGBBayer<T>>& src);
void Convert(ImgData<PxGray>& dst, const ImgData<PxYUVBayerBlock>& src);
void Convert(ImgData<PxRGB>& dst, const ImgData<PxYUVBayerBlock>& src);
void Convert(ImgData<PxYUV>& dst, const ImgData<PxYUVBayerBlock>& src);

// Macroblock format.
void Convert(ImgData<PxYUV420Block>& dst, const ImgData<PxYUV>& src);
void Convert(ImgData<PxYUV420Block>& dst, const ImgData<PxYUYV>& src);
void Convert(ImgData<PxYUV>& dst, const ImgData<PxYUV420Block>& src);
void Convert(ImgData<PxRGB>& dst, const ImgData<PxYUV420Block>& src);
void Convert(ImgData<PxUYVY>& dst, const ImgData<PxYUV420Block>& src);
void Convert(ImgData<PxYUYV>& dst, const ImgData<PxYUV420Block>& src);

// Block helpers shared with the legacy decoder's writers. Strides in pixels.
void ExpandYuvBlockToPixels(uint8_t* destination, int32_t destinationStride, const uint8_t* luma,
                            const uint8_t* u, const uint8_t* v);
void PackYuvBlockFromPixels(uint8_t* luma, uint8_t* u, uint8_t* v, const uint8_t* source,
                            int32_t sourceStride);
void SmoothChroma2x2(ImgData<PxYUV>& image);

}  // namespace zqlib
