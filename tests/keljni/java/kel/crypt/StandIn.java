package kel.crypt;

/** Test access to the recording stand-ins of cspcore and x5info. */
final class StandIn {
    static {
        System.loadLibrary("kelstandin_jni");
    }

    private StandIn() {}

    /** Clears the call log, every result, length and output. */
    static native void reset();

    /** The result the stand-in function {@code function} returns (0 unless set). */
    static native void setResult(String function, int result);

    /** Arms the buffer at argument position {@code position} with {@code count} elements. */
    static native void setLength(int position, int count);

    /** Bytes the stand-in writes into the byte buffer at {@code position}. */
    static native void setOutput(int position, byte[] bytes);

    /** Values the stand-in writes into the int buffer at {@code position}. */
    static native void setOutputInts(int position, int[] values);

    /** The calls recorded since the last reset or takeLog, one line each. */
    static native String takeLog();

    static native void beginCapture();

    /** What the process wrote to file descriptor 1 since beginCapture. */
    static native byte[] endCapture();
}
