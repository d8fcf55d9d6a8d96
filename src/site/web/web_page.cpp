/*
 * Builds the web view's single HTML page, with style and script inline, and the security policy
 * that goes with it. The page is put together on first use from two constants; the same constants
 * are hashed for the policy, so page and policy stay in step when either is edited. In the browser
 * the script draws the board from the event stream and shows in a banner whether it is live.
 */
#include "site/web/web_page.hpp"

#include <openssl/evp.h>

#include <string_view>

namespace vex::web {
namespace {

// The 16 VGA text colours; a background takes the low three bits, bit 7 blinks the foreground.
constexpr std::string_view kStyle = R"css(
html,body{margin:0;height:100%;background:#000;color:#aaa}
body{display:flex;flex-direction:column;align-items:center;font-family:"DejaVu Sans Mono","Liberation Mono",Consolas,monospace}
#banner{width:100%;box-sizing:border-box;padding:.3em 1em;font:bold 16px sans-serif;text-align:center;background:#a00;color:#fff}
#banner.hide{visibility:hidden}
#board{margin:0;font-family:inherit;font-size:min(2.05vw,3.6vh);line-height:1.05;white-space:pre;cursor:default}
#board span{display:inline}
.f0{color:#000}.f1{color:#0000aa}.f2{color:#00aa00}.f3{color:#00aaaa}.f4{color:#aa0000}.f5{color:#aa00aa}
.f6{color:#aa5500}.f7{color:#aaaaaa}.f8{color:#555555}.f9{color:#5555ff}.f10{color:#55ff55}.f11{color:#55ffff}
.f12{color:#ff5555}.f13{color:#ff55ff}.f14{color:#ffff55}.f15{color:#ffffff}
.b0{background:#000}.b1{background:#0000aa}.b2{background:#00aa00}.b3{background:#00aaaa}.b4{background:#aa0000}
.b5{background:#aa00aa}.b6{background:#aa5500}.b7{background:#aaaaaa}
#board.off .k{color:transparent}
#board .cur{text-decoration:underline}
)css";

// Keeps one span per cell, numbered y * 80 + x. A full event repaints them all, a cells event just
// those listed. Attribute 0x9e becomes classes f14 b1 k: foreground 14, background 1, blinking; a
// 250 ms timer hides and shows the k cells. The token is passed on in the query because
// EventSource cannot set headers. EventSource reconnects by itself unless closed for good, when
// the script opens a new one after 10 s. The 5 s limit for stale leaves room for the server's 2 s
// beat.
constexpr std::string_view kScript = R"js(
(function(){
'use strict';
var W=80,H=25,board=document.getElementById('board'),banner=document.getElementById('banner');
var cells=[],rows=[],cursor=-1,lastNews=0,open=false,everOpen=false,failed=false;
for(var y=0;y<H;y++){var row=document.createElement('div');row.className='row';
 for(var x=0;x<W;x++){var s=document.createElement('span');s.textContent=' ';s.className='f7 b0';row.appendChild(s);cells.push(s);}
 board.appendChild(row);rows.push(row);}
function put(i,ch,a){var s=cells[i];if(s.textContent!==ch)s.textContent=ch;
 var c='f'+(a&15)+' b'+((a>>4)&7)+((a&128)?' k':'')+(i===cursor?' cur':'');if(s.className!==c)s.className=c;}
function attrOf(i){var m=/f(\d+) b(\d+)( k)?/.exec(cells[i].className);return (+m[1])|((+m[2])<<4)|(m[3]?128:0);}
function setCursor(c){var i=c.shown?(c.y-1)*W+(c.x-1):-1;if(i===cursor)return;var old=cursor;cursor=i;
 if(old>=0)put(old,cells[old].textContent,attrOf(old));if(i>=0&&i<W*H)put(i,cells[i].textContent,attrOf(i));}
function news(){lastNews=Date.now();}
var q=new URLSearchParams(location.search).get('token');
function connect(){
 var es=new EventSource('/events'+(q?'?token='+encodeURIComponent(q):''));
 es.onopen=function(){open=true;everOpen=true;news();check();};
 // Closed for good (refused, say, with every viewer's place taken): try again later.
 es.onerror=function(){open=false;failed=true;check();if(es.readyState===2)setTimeout(connect,10000);};
 es.addEventListener('full',function(e){var d=JSON.parse(e.data);cursor=-1;
  for(var y=0;y<H;y++){var t=Array.from(d.rows[y]),a=d.attrs[y];
   for(var x=0;x<W;x++)put(y*W+x,t[x]||' ',parseInt(a.substr(2*x,2),16));}
  setCursor(d.cursor);news();board.dataset.version=d.v;check();});
 es.addEventListener('cells',function(e){var d=JSON.parse(e.data);
  for(var k=0;k<d.c.length;k++)put(d.c[k][0],d.c[k][1],d.c[k][2]);setCursor(d.cursor);news();board.dataset.version=d.v;check();});
 es.addEventListener('beat',function(){news();check();});
}
connect();
function check(){var age=Date.now()-lastNews,msg='',state='live';
 if(!open){msg=everOpen?'Connection to the panel lost: this board is not live':failed?'Cannot reach the panel, or it serves as many viewers as it can: this board is not live':'Connecting to the panel\u2026';state='lost';}
 else if(!board.dataset.version){msg='The panel is starting: no screen yet';state='starting';}
 else if(age>5000){msg='No news from the panel for '+Math.round(age/1000)+' s: this board may be stale';state='stale';}
 banner.textContent=msg||'live';banner.className=msg?'':'hide';banner.dataset.state=state;}
setInterval(check,1000);
var phase=0;setInterval(function(){phase^=1;board.classList.toggle('off',phase===1);},250);
check();
})();
)js";

std::string sha256Base64(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    // Base64 gives four characters per three bytes begun: for the 64-byte maximum 4 * 22 + 1 = 89
    // with the terminator. A SHA-256 digest of 32 bytes fills 44, and n leaves the terminator out.
    unsigned char out[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(out, digest, static_cast<int>(length));
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

Page build() {
    Page p;
    // Nothing may stand between the style and script tags and the constants: the browser hashes
    // the exact text inside the element, leading newline included, and refuses it when the hash
    // differs.
    p.html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
             "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
             "<title>The V.E.X. remote annunciator</title><style>" +
             std::string(kStyle) +
             "</style></head><body><div id=\"banner\" data-state=\"lost\">Connecting to the panel\u2026</div>"
             "<pre id=\"board\" aria-label=\"annunciator board\"></pre><script>" +
             std::string(kScript) + "</script></body></html>\n";
    // Everything is refused by default, then the two hashes and connections to the same origin are
    // let in; /events needs the latter.
    p.contentSecurityPolicy = "default-src 'none'; script-src 'sha256-" + sha256Base64(kScript) +
                              "'; style-src 'sha256-" + sha256Base64(kStyle) +
                              "'; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    return p;
}

}  // namespace

const Page& page() {
    // The language makes the first caller build it while others wait, so workers may ask at the
    // same moment.
    static const Page p = build();
    return p;
}

}  // namespace vex::web
