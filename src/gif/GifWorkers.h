#pragma once

#include <functional>
#include <thread>

// How the encoder starts its worker threads. Inert unless a test sets it: tests use it to see what a
// thread that cannot be started does. Set it only while no animation is being encoded.
struct TGifWorkerSeam
{
    // Threads that share the encoding, the caller's included; 0: one per core.
    int Workers = 0;
    // Starts one worker running `work`; empty: a plain std::thread.
    std::function<std::thread(std::function<void()> work)> StartThread;
};

extern TGifWorkerSeam GifWorkerSeam;
