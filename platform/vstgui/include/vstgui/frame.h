#pragma once
// The frame (the root of a view tree, shown in a host's window), its input hooks, timers, the
// file selector and the platform factory with the seams that tests replace.

#include "vstgui/controls.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace VSTGUI
{

class CFrame;

struct MouseEvent
{
    enum Type
    {
        Down,
        Up,
        Move,
        Wheel
    } type{Down};
    CPoint mousePosition; // frame coordinates
    CButtonState buttons;
    bool consumed{};
};

class IKeyboardHook
{
  public:
    virtual ~IKeyboardHook() = default;
    virtual void onKeyboardEvent(KeyboardEvent& event, CFrame* frame) = 0;
};

class IMouseObserver
{
  public:
    virtual ~IMouseObserver() = default;
    virtual void onMouseEntered(CView* view, CFrame* frame) = 0;
    virtual void onMouseExited(CView* view, CFrame* frame) = 0;
    virtual void onMouseEvent(MouseEvent&, CFrame*) {}
};

class CVSTGUITimer : public CBaseObject
{
  public:
    using CallbackFunc = std::function<void(CVSTGUITimer*)>;
    CVSTGUITimer(CallbackFunc callback, uint32_t fireTimeMs = 100, bool doStart = true);
    ~CVSTGUITimer() override;
    bool start();
    bool stop();
    bool isRunning() const { return running; }
    void setFireTime(uint32_t ms);
    uint32_t getFireTime() const { return fireTime; }
    // Called by the scheduler when the interval has passed.
    void fire();

  private:
    CallbackFunc callback;
    uint32_t fireTime;
    bool running{};
};

// Runs timers. The platform's own uses the windowing library's message loop; tests install one
// that they step.
class ITimerScheduler
{
  public:
    virtual ~ITimerScheduler() = default;
    virtual void start(CVSTGUITimer* timer) = 0;
    virtual void stop(CVSTGUITimer* timer) = 0;
};

// A scheduler with a clock that only moves when told to.
class SteppedTimerScheduler : public ITimerScheduler
{
  public:
    void start(CVSTGUITimer* timer) override;
    void stop(CVSTGUITimer* timer) override;
    // Moves the clock by `ms` in steps of 1 ms, firing every timer due on the way.
    void advance(uint32_t ms);
    size_t runningCount() const { return entries.size(); }

  private:
    struct Entry
    {
        CVSTGUITimer* timer;
        uint64_t due;
    };
    std::vector<Entry> entries;
    uint64_t now{};
};

struct CFileExtension
{
    CFileExtension(std::string desc, std::string ext, std::string mime = "", int32_t macType = 0)
        : description(std::move(desc)), extension(std::move(ext)), mimeType(std::move(mime)),
          macType(macType)
    {
    }
    std::string description, extension, mimeType;
    int32_t macType;
    bool operator==(const CFileExtension& e) const { return extension == e.extension; }
};

class CNewFileSelector : public CBaseObject
{
  public:
    enum Style
    {
        kSelectFile,
        kSelectSaveFile,
        kSelectDirectory
    };
    static CNewFileSelector* create(CFrame* parent = nullptr, Style style = kSelectFile);

    void setTitle(const std::string& t) { title = t; }
    const std::string& getTitle() const { return title; }
    void setInitialDirectory(const std::string& d) { initialDirectory = d; }
    const std::string& getInitialDirectory() const { return initialDirectory; }
    void setDefaultSaveName(const std::string& n) { defaultSaveName = n; }
    const std::string& getDefaultSaveName() const { return defaultSaveName; }
    void setDefaultExtension(const CFileExtension& e);
    void addFileExtension(const CFileExtension& e) { extensions.push_back(e); }
    const std::vector<CFileExtension>& getFileExtensions() const { return extensions; }
    void setAllowMultiFileSelection(bool state) { allowMultiple = state; }
    Style getStyle() const { return style; }
    CFrame* getFrame() const { return frame; }

    // Shows the selector without waiting; `callback` runs when the user has chosen or cancelled.
    bool run(std::function<void(CNewFileSelector*)> callback);
    uint32_t getNumSelectedFiles() const { return static_cast<uint32_t>(result.size()); }
    const char* getSelectedFile(uint32_t index) const
    {
        return index < result.size() ? result[index].c_str() : nullptr;
    }
    bool isRunning() const { return running; }
    // Called by the presenter with the chosen paths (none when cancelled).
    void finished(std::vector<std::string> paths);

  private:
    CNewFileSelector(CFrame* f, Style s) : frame(f), style(s) {}
    CFrame* frame;
    Style style;
    std::string title, initialDirectory, defaultSaveName;
    std::vector<CFileExtension> extensions;
    bool allowMultiple{};
    bool running{};
    std::vector<std::string> result;
    std::function<void(CNewFileSelector*)> callback;
};

// Shows popup menus and file selectors; the platform's own uses the windowing library, tests
// install their own and answer by hand.
class IPopupPresenter
{
  public:
    virtual ~IPopupPresenter() = default;
    virtual void showMenu(COptionMenu* menu, CFrame* frame, const CPoint& where) = 0;
    virtual void showFileSelector(CNewFileSelector* selector) = 0;
    // Closes whatever is shown for `frame`, reporting dismissals.
    virtual void dismissAll(CFrame* frame) = 0;
};

enum class PlatformType
{
    kDefaultNative,
    kX11EmbedWindowID
};

class CFrame : public CViewContainer
{
  public:
    CFrame(const CRect& size, void* editor = nullptr);
    ~CFrame() override;

    // Shows the frame as a child of the host's window (an X11 window id); false when that fails.
    bool open(void* parentWindow, PlatformType type = PlatformType::kX11EmbedWindowID);
    bool isOpen() const;
    // Takes the frame out of its window, removes every view and drops the creator's reference.
    void close();

    void setZoom(double zoom);
    double getZoom() const { return zoom; }
    void* getEditor() const { return editor; }

    // Runs `task` once the event being processed is finished, or at once outside an event.
    void doAfterEventProcessing(std::function<void()> task);
    bool inEventProcessing() const { return eventDepth > 0; }

    void registerKeyboardHook(IKeyboardHook* hook);
    void unregisterKeyboardHook(IKeyboardHook* hook);
    void registerMouseObserver(IMouseObserver* observer);
    void unregisterMouseObserver(IMouseObserver* observer);

    void setFocusView(CView* view);
    CView* getFocusView() const { return focusView; }
    // A view is leaving the tree: drops every pointer the frame holds to it.
    void onViewRemoved(CView* view);
    void invalidRect(const CRect& rect) override;
    const CRect& getDirtyRect() const { return dirtyRect; }

    // The input of the window, in frame coordinates (the window's divided by the zoom). Each runs
    // the hooks, the views and then the tasks of doAfterEventProcessing.
    CMouseEventResult dispatchMouseDown(const CPoint& where, const CButtonState& buttons);
    CMouseEventResult dispatchMouseUp(const CPoint& where, const CButtonState& buttons);
    CMouseEventResult dispatchMouseMoved(const CPoint& where, const CButtonState& buttons);
    bool dispatchMouseWheel(const CPoint& where, CMouseWheelAxis axis, float distance,
                            const CButtonState& buttons);
    void dispatchMouseExitedFrame();
    bool dispatchKeyboardEvent(KeyboardEvent& event);
    DragOperation dispatchDragEnter(IDataPackage* data, const CPoint& where);
    DragOperation dispatchDragMove(IDataPackage* data, const CPoint& where);
    void dispatchDragLeave(IDataPackage* data, const CPoint& where);
    bool dispatchDrop(IDataPackage* data, const CPoint& where);
    CView* getHoveredView() const { return hovered.empty() ? nullptr : hovered.back(); }

    // Paints the whole frame (at zoom 1 times `scaleFactor`) into a new bitmap.
    SharedPointer<CBitmap> renderToBitmap(double scaleFactor = 1.0);

    struct Impl;
    Impl* platform() const { return pimpl.get(); }

  private:
    struct EventScope;
    void runAfterEventTasks();
    void updateHover(const CPoint& where, const CButtonState& buttons);
    CView* dropTargetViewAt(const CPoint& where) const;
    // The views under a point from the frame's child down to the deepest.
    std::vector<CView*> viewChainAt(const CPoint& where, bool mouseEnabledOnly) const;
    void* editor;
    double zoom{1.0};
    int eventDepth{};
    std::vector<std::function<void()>> afterEventTasks;
    std::vector<IKeyboardHook*> keyboardHooks;
    std::vector<IMouseObserver*> mouseObservers;
    CView* focusView{};
    CView* mouseDownView{};
    std::vector<CView*> hovered;
    CView* dragView{};
    CRect dirtyRect;
    std::unique_ptr<Impl> pimpl;
};

// What the platform keeps for every editor: where its resources are, its fonts, and the seams.
class PlatformFactory
{
  public:
    void setResourceBasePath(const std::string& path) { resourceBasePath = path; }
    const std::string& getResourceBasePath() const { return resourceBasePath; }
    // Makes the font files (.ttf, .otf) of a folder available by family name; returns how many.
    int registerFontsFromFolder(const std::string& folder);
    bool registerFontFile(const std::string& path);
    std::vector<std::string> registeredFontFamilies() const;
    // A registered family that draws the characters a text's own font does not have.
    void setFallbackFontFamily(const std::string& family);

    void setTimerScheduler(ITimerScheduler* s) { timerScheduler = s; }
    ITimerScheduler& getTimerScheduler();
    void setPopupPresenter(IPopupPresenter* p) { popupPresenter = p; }
    IPopupPresenter& getPopupPresenter();

  private:
    std::string resourceBasePath;
    ITimerScheduler* timerScheduler{};
    IPopupPresenter* popupPresenter{};
};
PlatformFactory& getPlatformFactory();

// A host's loop that watches file descriptors for the toolkit (the host calls RunLoopDriver::onFd
// when one is readable).
class IHostRunLoop
{
  public:
    virtual ~IHostRunLoop() = default;
    virtual bool registerFd(int fd) = 0;
    virtual void unregisterFd(int fd) = 0;
};

// Runs the windowing library inside a host's loop: while it exists every descriptor the library
// watches (its display connection, its message queue) is registered with the host and kept in
// step. The host also calls ScopedToolkit::dispatchPending from a timer, for events already read.
class RunLoopDriver
{
  public:
    explicit RunLoopDriver(IHostRunLoop& host);
    ~RunLoopDriver();
    RunLoopDriver(const RunLoopDriver&) = delete;
    RunLoopDriver& operator=(const RunLoopDriver&) = delete;
    void onFd(int fd);
    void syncDescriptors();
    const std::vector<int>& registeredDescriptors() const { return descriptors; }

  private:
    struct Listener;
    IHostRunLoop& host;
    std::unique_ptr<Listener> listener;
    std::vector<int> descriptors;
};

// Keeps the windowing library running while it exists (several may exist at once).
class ScopedToolkit
{
  public:
    ScopedToolkit();
    ~ScopedToolkit();
    ScopedToolkit(const ScopedToolkit&) = delete;
    ScopedToolkit& operator=(const ScopedToolkit&) = delete;
    // Handles the windowing library's pending work without waiting (the host's loop calls this).
    static void dispatchPending(int maxMessages = 64);
};

} // namespace VSTGUI
