/*
 * Compresses an RGB image with libjpeg and writes the result to disk. jpeg_write_file checks its
 * arguments, lets compress fill a vector through the three destination callbacks, and only then
 * opens the file, so a failed compression leaves an existing file as it was. A libjpeg error jumps
 * from error_exit back to the setjmp in compress, which turns it into a false return.
 */
#include "ysdk/bmpman/jpegwrite.h"

#include "platform/fs/plat_fs.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

// libjpeg's own handler ends the process; this one unwinds to the caller.
struct error_mgr {
    // Must stay the first member: error_exit casts the jpeg_error_mgr pointer libjpeg holds back
    // to error_mgr.
    jpeg_error_mgr pub;
    std::jmp_buf back;
};

[[noreturn]] void error_exit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<error_mgr *>(cinfo->err)->back, 1);
}

void no_message(j_common_ptr) {}

// Compressed bytes gather in a vector, so that every write to the disk is
// our own and its failure is seen.
struct vector_dest {
    jpeg_destination_mgr pub;
    std::vector<unsigned char> *out;
    unsigned char chunk[4096];
};

void dest_init(j_compress_ptr cinfo) {
    auto *d = reinterpret_cast<vector_dest *>(cinfo->dest);
    d->pub.next_output_byte = d->chunk;
    d->pub.free_in_buffer = sizeof d->chunk;
}

// libjpeg calls this when the chunk is full, so all 4096 bytes go out and free_in_buffer is not
// consulted.
boolean dest_empty(j_compress_ptr cinfo) {
    auto *d = reinterpret_cast<vector_dest *>(cinfo->dest);
    d->out->insert(d->out->end(), d->chunk, d->chunk + sizeof d->chunk);
    dest_init(cinfo);
    return TRUE;
}

void dest_term(j_compress_ptr cinfo) {
    auto *d = reinterpret_cast<vector_dest *>(cinfo->dest);
    // The last chunk is usually partly filled: 4000 bytes free means 96 to append.
    d->out->insert(d->out->end(), d->chunk, d->chunk + (sizeof d->chunk - d->pub.free_in_buffer));
}

bool compress(const unsigned char *pixels, int width, int height, std::vector<unsigned char> &out) {
    std::vector<JSAMPROW> rows(static_cast<size_t>(height));
    for (int i = 0; i < height; i++)
        rows[size_t(i)] = const_cast<JSAMPROW>(pixels + size_t(i) * size_t(width) * 3);
    jpeg_compress_struct cinfo;
    error_mgr err;
    vector_dest dest;
    dest.pub.init_destination = dest_init;
    dest.pub.empty_output_buffer = dest_empty;
    dest.pub.term_destination = dest_term;
    dest.out = &out;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = error_exit;
    err.pub.output_message = no_message;
    // rows is built before this point, so its destructor still runs on the return that follows a
    // jump.
    if (setjmp(err.back)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    cinfo.dest = &dest.pub;
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Set after jpeg_set_defaults, which would overwrite it.
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&cinfo, TRUE);
    jpeg_write_scanlines(&cinfo, rows.data(), JDIMENSION(height));
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

bool jpeg_write_file(const char *file_name, const unsigned char *pixels, int width, int height) {
    if (!file_name || !pixels || width <= 0 || height <= 0) return false;
    std::vector<unsigned char> data;
    if (!compress(pixels, width, height, data)) return false;
    std::FILE *f = plat_fopen(file_name, "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose stands first so that the file is closed even after a short write; it can also report
    // a failed flush.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}
