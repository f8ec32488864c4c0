#pragma once
// Drawing: fonts, gradients, paths, bitmaps and the drawing context. The context paints through
// the windowing library's software renderer; its interface stays free of that library's types.

#include "vstgui/base.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace VSTGUI
{

enum CTxtFace : int32_t
{
    kNormalFace = 0,
    kBoldFace = 1 << 1,
    kItalicFace = 1 << 2,
    kUnderlineFace = 1 << 3,
    kStrikethroughFace = 1 << 4,
};

enum CHoriTxtAlign
{
    kLeftText = 0,
    kCenterText,
    kRightText
};

class CFontDesc : public CBaseObject
{
  public:
    CFontDesc(const std::string& name = "", CCoord size = 0, int32_t style = 0);
    CFontDesc(const CFontDesc& other);
    // Copies the description, not the references.
    CFontDesc& operator=(const CFontDesc& other)
    {
        name = other.name;
        size = other.size;
        style = other.style;
        return *this;
    }
    const std::string& getName() const { return name; }
    CCoord getSize() const { return size; }
    int32_t getStyle() const { return style; }
    void setName(const std::string& n) { name = n; }
    void setSize(CCoord s) { size = s; }
    void setStyle(int32_t s) { style = s; }
    bool operator==(const CFontDesc& f) const
    {
        return name == f.name && size == f.size && style == f.style;
    }

  private:
    std::string name;
    CCoord size;
    int32_t style;
};
using CFontRef = CFontDesc*;

// The stock fonts; each lives as long as the process.
extern const CFontRef kSystemFont;
extern const CFontRef kNormalFontVeryBig;
extern const CFontRef kNormalFontBig;
extern const CFontRef kNormalFont;
extern const CFontRef kNormalFontSmall;
extern const CFontRef kNormalFontSmaller;
extern const CFontRef kNormalFontVerySmall;
extern const CFontRef kSymbolFont;

class CGradient : public CBaseObject
{
  public:
    using ColorStopMap = std::multimap<double, CColor>;
    static CGradient* create(double color1Start, double color2Start, const CColor& color1,
                             const CColor& color2);
    static CGradient* create(const ColorStopMap& stops);
    void addColorStop(double start, const CColor& color) { stops.emplace(start, color); }
    const ColorStopMap& getColorStops() const { return stops; }

  private:
    explicit CGradient(const ColorStopMap& s) : stops(s) {}
    ColorStopMap stops;
};

// A path kept as a list of elements; angles are in degrees, clockwise from the positive x axis
// with y pointing down.
class CGraphicsPath : public CBaseObject
{
  public:
    struct Element
    {
        enum Kind
        {
            MoveTo,
            LineTo,
            Arc,
            Ellipse,
            Rect,
            RoundRect,
            Bezier,
            Close
        } kind;
        CRect rect;
        CPoint p1, p2, p3;
        double startAngle{}, endAngle{}, radius{};
        bool clockwise{true};
    };
    CGraphicsPath() = default;
    void addArc(const CRect& rect, double startAngle, double endAngle, bool clockwise);
    void addEllipse(const CRect& rect);
    void addRect(const CRect& rect);
    void addRoundRect(const CRect& rect, CCoord radius);
    void addLine(const CPoint& to);
    void addBezierCurve(const CPoint& control1, const CPoint& control2, const CPoint& end);
    void beginSubpath(const CPoint& start);
    void closeSubpath();
    const std::vector<Element>& getElements() const { return elements; }
    bool empty() const { return elements.empty(); }

  private:
    std::vector<Element> elements;
};

// Pixels, with a scale factor of device pixels per point. Images are stored with premultiplied
// alpha.
class CBitmap : public CBaseObject
{
  public:
    // A transparent bitmap of the given size in points.
    explicit CBitmap(const CPoint& size, double scaleFactor = 1.0);
    // An image file in the resource folder (or an absolute path); isLoaded() tells.
    explicit CBitmap(const std::string& resourceName);
    ~CBitmap() override;

    bool isLoaded() const;
    CCoord getWidth() const;
    CCoord getHeight() const;
    CPoint getSize() const { return {getWidth(), getHeight()}; }
    double getScaleFactor() const { return scale; }
    void setScaleFactor(double s) { scale = s > 0 ? s : 1.0; }
    uint32_t getPixelWidth() const;
    uint32_t getPixelHeight() const;

    // Draws the part of the bitmap at `offset` into `destRect`.
    void draw(class CDrawContext* context, const CRect& destRect, const CPoint& offset = {},
              float alpha = 1.f);

    // Straight (not premultiplied) colours by pixel.
    CColor getPixel(uint32_t x, uint32_t y) const;
    void setPixel(uint32_t x, uint32_t y, const CColor& color);
    // Premultiplied ARGB words by pixel, row after row.
    std::vector<uint32_t> copyPremultipliedPixels() const;

    // The largest side a loaded image may have, in pixels.
    static constexpr uint32_t kMaxImageSide = 8192;

    struct Impl;
    Impl& impl() const { return *pimpl; }

  private:
    std::unique_ptr<Impl> pimpl;
    double scale{1.0};
};

// Straight colour access to the pixels of a bitmap, with a moving position.
class CBitmapPixelAccess : public CBaseObject
{
  public:
    static CBitmapPixelAccess* create(CBitmap* bitmap, bool alwaysPremultiplied = true);
    bool setPosition(uint32_t x, uint32_t y);
    void getColor(CColor& color) const { color = bitmap->getPixel(x, y); }
    void setColor(const CColor& color) { bitmap->setPixel(x, y, color); }
    uint32_t getBitmapWidth() const { return bitmap->getPixelWidth(); }
    uint32_t getBitmapHeight() const { return bitmap->getPixelHeight(); }

  private:
    explicit CBitmapPixelAccess(CBitmap* b) : bitmap(b) {}
    SharedPointer<CBitmap> bitmap;
    uint32_t x{}, y{};
};

enum CDrawStyle
{
    kDrawStroked = 0,
    kDrawFilled,
    kDrawFilledAndStroked
};
enum CDrawModeFlags : int32_t
{
    kAliasing = 0,
    kAntiAliasing = 1,
    kNonIntegralMode = 0xF000000
};
using CDrawMode = int32_t;

class CLineStyle
{
  public:
    enum LineCap
    {
        kLineCapButt = 0,
        kLineCapRound,
        kLineCapSquare
    };
    enum LineJoin
    {
        kLineJoinMiter = 0,
        kLineJoinRound,
        kLineJoinBevel
    };
    CLineStyle(LineCap cap = kLineCapButt, LineJoin join = kLineJoinMiter,
               std::vector<double> dashes = {})
        : lineCap(cap), lineJoin(join), dashLengths(std::move(dashes))
    {
    }
    LineCap getLineCap() const { return lineCap; }
    LineJoin getLineJoin() const { return lineJoin; }
    const std::vector<double>& getDashLengths() const { return dashLengths; }

  private:
    LineCap lineCap;
    LineJoin lineJoin;
    std::vector<double> dashLengths;
};
extern const CLineStyle kLineSolid;
extern const CLineStyle kLineOnOffDash;

// Draws in view coordinates: a transform moves the origin, a clip bounds the painting.
class CDrawContext : public CBaseObject
{
  public:
    enum PathDrawMode
    {
        kPathFilled,
        kPathFilledEvenOdd,
        kPathStroked
    };

    struct Impl;
    explicit CDrawContext(std::unique_ptr<Impl> impl);
    ~CDrawContext() override;

    void setFrameColor(const CColor& c) { frameColor = c; }
    const CColor& getFrameColor() const { return frameColor; }
    void setFillColor(const CColor& c) { fillColor = c; }
    const CColor& getFillColor() const { return fillColor; }
    void setFontColor(const CColor& c) { fontColor = c; }
    const CColor& getFontColor() const { return fontColor; }
    void setFont(const CFontDesc* font, CCoord size = 0, int32_t style = -1);
    const CFontDesc* getFont() const { return &font; }
    void setLineWidth(CCoord w) { lineWidth = w; }
    CCoord getLineWidth() const { return lineWidth; }
    void setLineStyle(const CLineStyle& s) { lineStyle = s; }
    const CLineStyle& getLineStyle() const { return lineStyle; }
    void setDrawMode(CDrawMode m) { drawMode = m; }
    CDrawMode getDrawMode() const { return drawMode; }
    void setGlobalAlpha(float a) { globalAlpha = a; }
    float getGlobalAlpha() const { return globalAlpha; }

    // The clip in the current coordinates.
    void setClipRect(const CRect& clip);
    CRect& getClipRect(CRect& clip) const;
    void resetClipRect();

    // Moves the origin until the returned object goes out of scope.
    struct Transform
    {
        Transform(CDrawContext& c, const CPoint& offset);
        ~Transform();
        CDrawContext& context;
        CPoint offset;
        CRect savedClip;
    };
    const CPoint& getOffset() const { return origin; }

    void drawLine(const CPoint& start, const CPoint& end);
    void drawRect(const CRect& rect, CDrawStyle style = kDrawStroked);
    void drawEllipse(const CRect& rect, CDrawStyle style = kDrawStroked);
    void drawArc(const CRect& rect, float startAngle, float endAngle,
                 CDrawStyle style = kDrawStroked);
    void drawPoint(const CPoint& point, const CColor& color);
    void drawString(const std::string& text, const CRect& rect, CHoriTxtAlign align = kCenterText,
                    bool antialias = true);
    void drawString(const std::string& text, const CPoint& baseline, bool antialias = true);
    CCoord getStringWidth(const std::string& text);
    void drawBitmap(CBitmap* bitmap, const CRect& destRect, const CPoint& offset = {},
                    float alpha = 1.f);

    CGraphicsPath* createGraphicsPath() { return new CGraphicsPath; }
    CGraphicsPath* createRoundRectGraphicsPath(const CRect& rect, CCoord radius);
    void drawGraphicsPath(CGraphicsPath* path, PathDrawMode mode = kPathFilled);
    void fillLinearGradient(CGraphicsPath* path, const CGradient& gradient,
                            const CPoint& startPoint, const CPoint& endPoint, bool evenOdd = false);

    Impl& impl() { return *pimpl; }

  private:
    std::unique_ptr<Impl> pimpl;
    CColor frameColor{kBlackCColor}, fillColor{kWhiteCColor}, fontColor{kBlackCColor};
    CFontDesc font{"Arial", 12};
    CCoord lineWidth{1};
    CLineStyle lineStyle;
    CDrawMode drawMode{kAliasing};
    float globalAlpha{1.f};
    CPoint origin;
    CRect clipRect;
};

// The height of a font's line and the width of a text in it, without a context.
CCoord fontLineHeight(const CFontDesc& font);
CCoord textWidth(const CFontDesc& font, const std::string& text);

// A context that paints into a new bitmap of `size` points at `scaleFactor` pixels per point.
class COffscreenContext
{
  public:
    COffscreenContext(const CPoint& size, double scaleFactor = 1.0);
    ~COffscreenContext();
    CDrawContext* getContext() { return context; }
    // The painted bitmap; valid after the context is finished.
    SharedPointer<CBitmap> finish();

  private:
    SharedPointer<CBitmap> bitmap;
    SharedPointer<CDrawContext> context;
};

} // namespace VSTGUI
