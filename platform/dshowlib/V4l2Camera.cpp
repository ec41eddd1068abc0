// V4L2 cameras (webcams and the like) behind the camera library, read through OpenCV's video
// I/O. They offer 24-bit colour formats, and exposure and gain where the device has them;
// strobe, partial scan and the external trigger do not exist on them.

#include "platform/dshowlib/CameraDevice.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace DShowLib {

namespace {

// Bounds the scan to /dev/video0 through /dev/video63.
constexpr int kMaxDevices = 64;

// One capture node as probe() found it. After a successful probe both lists hold at least one
// entry, because defaults fill the empty ones.
struct V4l2Node
{
    int index = -1;
    std::string card;
    std::vector<VideoFormatItem> formats;
    std::vector<double> rates;
};

std::string friendlyName(const V4l2Node& node)
{
    // open() matches on this prefix, including its trailing space, so the two must change
    // together.
    return "V4L2 " + node.card;
}

// A signal can interrupt an ioctl before it has done its work, so EINTR repeats the call. Other
// errors come back as -1.
int xioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do {
        r = ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

// Reads the card name, frame sizes and rates of /dev/video<index>; false for a node that is
// not a video capture device.
bool probe(int index, V4l2Node& node)
{
    const std::string path = "/dev/video" + std::to_string(index);
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return false;
    v4l2_capability cap{};
    bool ok = xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    // One physical device can own several nodes, and capabilities describes them all together.
    // device_caps covers just this node, so a webcam's metadata node is not mistaken for a capture
    // node.
    const std::uint32_t caps = ok ? ((cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities) : 0;
    ok = ok && (caps & V4L2_CAP_VIDEO_CAPTURE);
    if (ok) {
        node.index = index;
        // The length is bounded by the array, so a name that fills it without a terminator is not
        // read past its end.
        node.card.assign(reinterpret_cast<const char*>(cap.card),
                         strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
        // Sets merge what several pixel formats have in common: 640 x 480 offered as both MJPEG
        // and YUYV gives one entry. They also leave sizes and rates in ascending order.
        std::set<std::pair<long, long>> sizes;
        std::set<double> rates;
        v4l2_fmtdesc desc{};
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        for (desc.index = 0; desc.index < 64 && xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
            v4l2_frmsizeenum fs{};
            fs.pixel_format = desc.pixelformat;
            for (fs.index = 0; fs.index < 64 && xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &fs) == 0; ++fs.index) {
                // Stepwise and continuous ranges are not expanded. A driver that reports nothing
                // else ends up with the 640 x 480 default below.
                if (fs.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                    break;
                sizes.insert({fs.discrete.width, fs.discrete.height});
                v4l2_frmivalenum fi{};
                fi.pixel_format = desc.pixelformat;
                fi.width = fs.discrete.width;
                fi.height = fs.discrete.height;
                // V4L2 gives intervals in seconds per frame, so the fraction is inverted: 1/30
                // becomes 30.0. The numerator is the divisor and must not be zero. Rates of all
                // sizes go into one list.
                for (fi.index = 0; fi.index < 64 && xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &fi) == 0; ++fi.index)
                    if (fi.type == V4L2_FRMIVAL_TYPE_DISCRETE && fi.discrete.numerator > 0)
                        rates.insert(double(fi.discrete.denominator) / fi.discrete.numerator);
            }
        }
        for (const auto& s : sizes)
            node.formats.emplace_back(eRGB24, s.first, s.second);
        node.rates.assign(rates.begin(), rates.end());
        if (node.formats.empty())
            node.formats.emplace_back(eRGB24, 640, 480);
        if (node.rates.empty())
            node.rates.push_back(30.0);
    }
    ::close(fd);
    return ok;
}

std::vector<V4l2Node> scan()
{
    std::vector<V4l2Node> nodes;
    for (int i = 0; i < kMaxDevices; ++i) {
        // Node numbers can have gaps, so a missing one is skipped and does not end the scan.
        if (::access(("/dev/video" + std::to_string(i)).c_str(), F_OK) != 0)
            continue;
        V4l2Node node;
        if (probe(i, node))
            nodes.push_back(node);
    }
    return nodes;
}

// A device as the library lists it: its friendly name is also its model name.
VideoCaptureDeviceItem itemOf(const V4l2Node& node)
{
    const std::wstring name = wideName(friendlyName(node));
    return VideoCaptureDeviceItem(name, name, true, node.index);
}

// Exposure and gain through the capture's properties, where the device has them.
class CaptureValue : public IVCDAbsoluteValueProperty
{
public:
    // The mutex is the one the grab thread holds while reading, since both use the same capture.
    // Shared ownership keeps both objects alive if a property outlives its device.
    CaptureValue(std::shared_ptr<std::mutex> m, std::shared_ptr<cv::VideoCapture> c, int prop)
        : mutex(std::move(m)), capture(std::move(c)), prop(prop) {}
    // Can wait for as long as a frame read takes while the camera is running.
    double getValue() override { std::lock_guard<std::mutex> l(*mutex); return capture->get(prop); }
    void setValue(double v) override
    {
        std::lock_guard<std::mutex> l(*mutex);
        if (!capture->set(prop, v))
            throw E_FAIL_CODE;
    }
    double getRangeMin() override { return 0.0; }
    // These limits are constants and are not queried from the device.
    double getRangeMax() override { return prop == cv::CAP_PROP_EXPOSURE ? 10000.0 : 1000.0; }

private:
    std::shared_ptr<std::mutex> mutex;
    std::shared_ptr<cv::VideoCapture> capture;
    int prop;
};

class CaptureAuto : public IVCDSwitchProperty
{
public:
    CaptureAuto(std::shared_ptr<std::mutex> m, std::shared_ptr<cv::VideoCapture> c) : mutex(std::move(m)), capture(std::move(c)) {}
    // V4L2 auto exposure: 3 = aperture priority (auto), 1 = manual.
    VARIANT_BOOL getSwitch() override
    {
        std::lock_guard<std::mutex> l(*mutex);
        // Modes other than 3 read as off.
        return capture->get(cv::CAP_PROP_AUTO_EXPOSURE) == 3.0 ? VARIANT_TRUE : VARIANT_FALSE;
    }
    void setSwitch(VARIANT_BOOL on) override
    {
        std::lock_guard<std::mutex> l(*mutex);
        if (!capture->set(cv::CAP_PROP_AUTO_EXPOSURE, on == VARIANT_TRUE ? 3.0 : 1.0))
            throw E_FAIL_CODE;
    }

private:
    std::shared_ptr<std::mutex> mutex;
    std::shared_ptr<cv::VideoCapture> capture;
};

// An opened camera with its property list and grab thread. start() and stop() control the thread,
// while run() reads frames and hands them to the grabber. The capture is used under the mutex once
// the thread or the properties can reach it.
class V4l2Device : public CameraDevice
{
public:
    V4l2Device(V4l2Node node, std::shared_ptr<cv::VideoCapture> capture)
        : node(std::move(node)), capture(std::move(capture))
    {
        auto items = std::make_shared<PropertyItems>();
        // The parameter of the same name has been moved from and is now null, so the member needs
        // this->. Exposure is offered when either reading is non-zero, and gain below follows the
        // same test.
        if (this->capture->get(cv::CAP_PROP_EXPOSURE) != 0.0 || this->capture->get(cv::CAP_PROP_AUTO_EXPOSURE) != 0.0) {
            auto exposure = items->add(VCDID_Exposure);
            exposure->add(VCDElement_Value, IID_IVCDAbsoluteValueProperty,
                          std::make_shared<CaptureValue>(mutex, this->capture, cv::CAP_PROP_EXPOSURE));
            exposure->add(VCDElement_Auto, IID_IVCDSwitchProperty, std::make_shared<CaptureAuto>(mutex, this->capture));
        }
        if (this->capture->get(cv::CAP_PROP_GAIN) != 0.0) {
            items->add(VCDID_Gain)->add(VCDElement_Value, IID_IVCDAbsoluteValueProperty,
                                        std::make_shared<CaptureValue>(mutex, this->capture, cv::CAP_PROP_GAIN));
        }
        vcd = items;
    }
    // The thread uses this object's members, and destroying a std::thread that is still joinable
    // terminates the program.
    ~V4l2Device() override { stop(); }

    VideoCaptureDeviceItem item() const override { return itemOf(node); }
    std::vector<VideoFormatItem> formats() const override { return node.formats; }
    std::vector<double> frameRates(const VideoFormatItem&) const override { return node.rates; }
    bool hasExternalTrigger() const override { return false; }
    tIVCDPropertyItemsPtr properties() override { return vcd; }
    bool isLost() const override { return lost.load(); }

    // The thread keeps a reference to the grabber, which must therefore stay alive until stop()
    // returns. Results of the set calls are not checked; run() scales frames whose size differs
    // from the buffer's.
    bool start(Grabber& grabber, const VideoFormatItem& format, double fps, bool) override
    {
        // Assigning to a joinable std::thread would terminate the program, so an earlier run is
        // joined first.
        stop();
        {
            std::lock_guard<std::mutex> l(*mutex);
            capture->set(cv::CAP_PROP_FRAME_WIDTH, format.getSize().cx);
            capture->set(cv::CAP_PROP_FRAME_HEIGHT, format.getSize().cy);
            if (fps > 0.0)
                capture->set(cv::CAP_PROP_FPS, fps);
        }
        // stop() has just set this flag; the new thread would leave its loop at once if it were
        // not cleared before the thread starts.
        stopping = false;
        thread = std::thread([this, &grabber, format] { run(grabber, format); });
        return true;
    }
    void stop() override
    {
        // Returns after the frame in progress is finished, and does nothing more when no thread
        // runs. It must not be called from the grab thread, which cannot join itself.
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

private:
    void run(Grabber& grabber, VideoFormatItem format)
    {
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t frame = 0;
        cv::Mat image;
        while (!stopping) {
            bool ok;
            {
                // The lock covers just the read, so properties can be used while a frame is being
                // delivered.
                std::lock_guard<std::mutex> l(*mutex);
                ok = capture->read(image);
            }
            if (!ok || image.empty()) {
                // Set before the notification, so isLost() already answers true inside it. The
                // thread then ends but stays joinable for stop().
                lost = true;
                grabber.deliverDeviceLost();
                return;
            }
            // Nanoseconds since this run began, taken once the read has returned. The steady clock
            // is unaffected by changes to the system time.
            const std::uint64_t ts = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
            grabber.deliverFrame([&](MemBuffer& buffer) {
                const SIZE size = buffer.getSize();
                // Wraps the buffer's memory without copying. The flip lands in that memory because
                // size and type match; with a mismatch OpenCV would allocate a new image and leave
                // the buffer untouched.
                cv::Mat target(static_cast<int>(size.cy), static_cast<int>(size.cx), CV_8UC3, buffer.getPtr());
                cv::Mat scaled;
                // A camera may settle on another size than requested: a 1280 x 720 image is
                // stretched to fill a 640 x 480 buffer.
                if (image.cols != target.cols || image.rows != target.rows)
                    cv::resize(image, scaled, target.size());
                else
                    scaled = image;
                // Colour buffers hold the bottom line first.
                cv::flip(scaled, target, 0);
            }, true, ts, frame++);
            (void)format;
        }
    }

    V4l2Node node;
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<cv::VideoCapture> capture;
    tIVCDPropertyItemsPtr vcd;
    std::thread thread;
    // Atomic because one thread writes it while the grab thread polls it.
    std::atomic<bool> stopping{false};
    std::atomic<bool> lost{false};
};

class V4l2Provider : public CameraProvider
{
public:
    tVidCapDevList devices() override
    {
        tVidCapDevList list;
        for (const V4l2Node& node : scan())
            list.push_back(itemOf(node));
        return list;
    }
    std::shared_ptr<CameraDevice> open(const std::string& name) override
    {
        // Names without the prefix are turned down before any device is touched.
        if (name.rfind("V4L2 ", 0) != 0)
            return nullptr;
        // Scans again because node numbers may have changed since the list was made.
        for (const V4l2Node& node : scan()) {
            const std::string friendly = friendlyName(node);
            // Identical cameras share a friendly name. The plain name opens the lowest node, while
            // a suffix picks one: "V4L2 Cam 2" selects /dev/video2.
            if (name != friendly && name != friendly + " " + std::to_string(node.index))
                continue;
            auto capture = std::make_shared<cv::VideoCapture>(node.index, cv::CAP_V4L2);
            if (!capture->isOpened())
                return nullptr;
            return std::make_shared<V4l2Device>(node, capture);
        }
        return nullptr;
    }
};

} // namespace

CameraProvider* v4l2CameraProvider()
{
    // Created on the first call and kept until the program exits; callers must not delete it.
    static V4l2Provider provider;
    return &provider;
}

} // namespace DShowLib
